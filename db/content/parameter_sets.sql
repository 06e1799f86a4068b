-- Default settings of the parameter tables 1 to 8, one named variable per row, in the
-- form a save writes them. Values are JSON arrays with one element per value element.

-- Linear track (the external axis carrying the robot).
INSERT INTO `track_params_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(1, '6c0f3d52-58b1-4c1e-9a7e-a10000000001', 'TRACK_ENCODER_RESOLUTION', 2, 0, 0, '', '[ 131072.0 ]
', 0, 0, 0, -1, -1, '', '', '导轨编码器分辨率', 'Track encoder resolution, increments per motor turn'),
	(2, '6c0f3d52-58b1-4c1e-9a7e-a10000000002', 'TRACK_REDUCER_RETIO', 2, 0, 0, '', '[ 10.0 ]
', 0, 0, 0, -1, -1, '', '', '导轨减速比', 'Track reduction ratio'),
	(3, '6c0f3d52-58b1-4c1e-9a7e-a10000000003', 'TRACK_MAX_STROKE', 2, 0, 0, '', '[ 3000.0 ]
', 0, 0, 0, -1, -1, 'mm', 'mm', '导轨最大行程', 'Track maximum stroke'),
	(4, '6c0f3d52-58b1-4c1e-9a7e-a10000000004', 'TRACK_MIN_STROKE', 2, 0, 0, '', '[ 0.0 ]
', 0, 0, 0, -1, -1, 'mm', 'mm', '导轨最小行程', 'Track minimum stroke'),
	(5, '6c0f3d52-58b1-4c1e-9a7e-a10000000005', 'TRACK_MAX_STROKE_SOFT', 2, 0, 0, '', '[ 2990.0 ]
', 0, 0, 0, -1, -1, 'mm', 'mm', '导轨正软限位', 'Track maximum soft stroke limit'),
	(6, '6c0f3d52-58b1-4c1e-9a7e-a10000000006', 'TRACK_MIN_STROKE_SOFT', 2, 0, 0, '', '[ 10.0 ]
', 0, 0, 0, -1, -1, 'mm', 'mm', '导轨负软限位', 'Track minimum soft stroke limit'),
	(7, '6c0f3d52-58b1-4c1e-9a7e-a10000000007', 'TRACK_MAX_SPEED', 2, 0, 0, '', '[ 1000.0 ]
', 0, 0, 0, -1, -1, 'mm/s', 'mm/s', '导轨最大速度', 'Track maximum speed'),
	(8, '6c0f3d52-58b1-4c1e-9a7e-a10000000008', 'TRACK_MAX_ACC', 2, 0, 0, '', '[ 2000.0 ]
', 0, 0, 0, -1, -1, 'mm/s^2', 'mm/s^2', '导轨最大加速度', 'Track maximum acceleration'),
	(9, '6c0f3d52-58b1-4c1e-9a7e-a10000000009', 'TRACK_MAX_JERK', 2, 0, 0, '', '[ 10000.0 ]
', 0, 0, 0, -1, -1, 'mm/s^3', 'mm/s^3', '导轨最大加加速度', 'Track maximum jerk');

-- Digital I/O boards and the safety PLC.
INSERT INTO `io_params_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(1, '6c0f3d52-58b1-4c1e-9a7e-a20000000001', 'DIGITAL_IO_BOARD_NUM', 1, 0, 0, '', '[ 1 ]
', 0, 0, 0, -1, -1, '', '', '数字IO板数量', 'Number of digital I/O boards'),
	(2, '6c0f3d52-58b1-4c1e-9a7e-a20000000002', 'DI_BOARD_NUM', 1, 0, 0, '', '[ 1 ]
', 0, 0, 0, -1, -1, '', '', '数字输入板数量', 'Number of digital input boards'),
	(3, '6c0f3d52-58b1-4c1e-9a7e-a20000000003', 'DO_BOARD_NUM', 1, 0, 0, '', '[ 1 ]
', 0, 0, 0, -1, -1, '', '', '数字输出板数量', 'Number of digital output boards'),
	(4, '6c0f3d52-58b1-4c1e-9a7e-a20000000004', 'DI_NUM_PER_BOARD', 1, 0, 0, '', '[ 16 ]
', 0, 0, 0, -1, -1, '', '', '每板数字输入数', 'Digital inputs per board'),
	(5, '6c0f3d52-58b1-4c1e-9a7e-a20000000005', 'DO_NUM_PER_BOARD', 1, 0, 0, '', '[ 16 ]
', 0, 0, 0, -1, -1, '', '', '每板数字输出数', 'Digital outputs per board'),
	(6, '6c0f3d52-58b1-4c1e-9a7e-a20000000006', 'SAFE_PLC_ENABLE', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', '安全PLC使能', 'Safety PLC enabled'),
	(7, '6c0f3d52-58b1-4c1e-9a7e-a20000000007', 'SAFE_PLC_TYPE', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, '', '', '安全PLC类型', 'Safety PLC type (0 to 2)');

-- Profinet I/O link.
INSERT INTO `profinet_io_params_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(1, '6c0f3d52-58b1-4c1e-9a7e-a30000000001', 'PROFINET_IO_ENABLE', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', 'Profinet使能', 'Profinet I/O enabled'),
	(2, '6c0f3d52-58b1-4c1e-9a7e-a30000000002', 'PROFINET_IO_RECV_BYTE_NUM', 1, 0, 0, '', '[ 64 ]
', 0, 0, 0, -1, -1, 'byte', 'byte', 'Profinet接收字节数', 'Bytes received per exchange'),
	(3, '6c0f3d52-58b1-4c1e-9a7e-a30000000003', 'PROFINET_IO_SEND_BYTE_NUM', 1, 0, 0, '', '[ 64 ]
', 0, 0, 0, -1, -1, 'byte', 'byte', 'Profinet发送字节数', 'Bytes sent per exchange'),
	(4, '6c0f3d52-58b1-4c1e-9a7e-a30000000004', 'PROFINET_IO_SWAP_PERIOD', 2, 0, 0, '', '[ 0.004 ]
', 0, 0, 0, -1, -1, 's', 's', 'Profinet交换周期', 'Exchange period'),
	(5, '6c0f3d52-58b1-4c1e-9a7e-a30000000005', 'PROFINET_IO_DEV_NAME', 4, 0, 0, '', '[ "varnos-pn" ]
', 0, 0, 0, -1, -1, '', '', 'Profinet设备名', 'Device name'),
	(6, '6c0f3d52-58b1-4c1e-9a7e-a30000000006', 'PROFINET_IO_BAUD', 1, 0, 0, '', '[ 115200 ]
', 0, 0, 0, -1, -1, 'bit/s', 'bit/s', 'Profinet波特率', 'Baud rate of the gateway line'),
	(7, '6c0f3d52-58b1-4c1e-9a7e-a30000000007', 'PROFINET_IO_WOKR_MODE', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, '', '', 'Profinet工作模式', 'Work mode (0 or 1)');

-- System inputs and outputs: one array element per input (13) or output (12).
INSERT INTO `system_io_params_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(1, '6c0f3d52-58b1-4c1e-9a7e-a40000000001', 'SYS_INPUT_SIG_NAME', 5, 4, 1, '[ 13 ]
', '[ "伺服连接", "电机上电", "电机下电", "程序启动", "程序停止", "急停复位", "程序指针复位到main", "清除报警", "上电并从main启动", "速度倍率", "上电并继续程序", "暂停程序并下电", "急停复位并清除报警" ]
', 0, 0, 0, -1, -1, '', '', '系统输入名称', 'System input names'),
	(2, '6c0f3d52-58b1-4c1e-9a7e-a40000000002', 'SYS_INPUT_SIG_NAME_EN', 5, 4, 1, '[ 13 ]
', '[ "Servo connection", "Motors on", "Motors off", "Program start", "Program stop", "Emergency stop reset", "Program pointer to main", "Clear alarms", "Motors on and start from main", "Speed override", "Motors on and resume program", "Pause program and motors off", "Reset emergency stop and clear alarms" ]
', 0, 0, 0, -1, -1, '', '', '系统输入英文名称', 'System input English names'),
	(3, '6c0f3d52-58b1-4c1e-9a7e-a40000000003', 'SYS_OUTPUT_SIG_NAME', 5, 4, 1, '[ 12 ]
', '[ "系统输出1", "系统输出2", "系统输出3", "系统输出4", "系统输出5", "系统输出6", "系统输出7", "系统输出8", "系统输出9", "系统输出10", "系统输出11", "系统输出12" ]
', 0, 0, 0, -1, -1, '', '', '系统输出名称', 'System output names'),
	(4, '6c0f3d52-58b1-4c1e-9a7e-a40000000004', 'SYS_OUTPUT_SIG_NAME_EN', 5, 4, 1, '[ 12 ]
', '[ "System output 1", "System output 2", "System output 3", "System output 4", "System output 5", "System output 6", "System output 7", "System output 8", "System output 9", "System output 10", "System output 11", "System output 12" ]
', 0, 0, 0, -1, -1, '', '', '系统输出英文名称', 'System output English names'),
	(5, '6c0f3d52-58b1-4c1e-9a7e-a40000000005', 'SYS_INPUT_SIG_ENABLE', 5, 3, 1, '[ 13 ]
', '[ false, false, false, false, false, false, false, false, false, false, false, false, false ]
', 0, 0, 0, -1, -1, '', '', '系统输入使能', 'System input enabled'),
	(6, '6c0f3d52-58b1-4c1e-9a7e-a40000000006', 'SYS_OUTPUT_SIG_ENABLE', 5, 3, 1, '[ 12 ]
', '[ false, false, false, false, false, false, false, false, false, false, false, false ]
', 0, 0, 0, -1, -1, '', '', '系统输出使能', 'System output enabled'),
	(7, '6c0f3d52-58b1-4c1e-9a7e-a40000000007', 'SYS_INPUT_SIG_MAPPED', 5, 4, 1, '[ 13 ]
', '[ "", "", "", "", "", "", "", "", "", "", "", "", "" ]
', 0, 0, 0, -1, -1, '', '', '系统输入映射信号', 'Signal mapped to each system input'),
	(8, '6c0f3d52-58b1-4c1e-9a7e-a40000000008', 'SYS_OUTPUT_SIG_MAPPED', 5, 4, 1, '[ 12 ]
', '[ "", "", "", "", "", "", "", "", "", "", "", "" ]
', 0, 0, 0, -1, -1, '', '', '系统输出映射信号', 'Signal mapped to each system output');

-- Robot body: identified dynamics and lead-through limits.
INSERT INTO `robot_ontology_params_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(1, '6c0f3d52-58b1-4c1e-9a7e-a50000000001', 'ONTOLOGY_DYNC_PARA_USING', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', '使用辨识动力学参数', 'Identified dynamic parameters in use'),
	(2, '6c0f3d52-58b1-4c1e-9a7e-a50000000002', 'ROBOT_DYNC_IDENT_PARAS', 5, 2, 1, '[ 54 ]
', '[ 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 ]
', 0, 0, 0, -1, -1, '', '', '动力学辨识参数', 'Identified dynamic parameters'),
	(3, '6c0f3d52-58b1-4c1e-9a7e-a50000000003', 'LOAD_VELOCITY_LIMIT_CARTESIAN', 2, 0, 0, '', '[ 250.0 ]
', 0, 0, 0, -1, -1, 'mm/s', 'mm/s', '拖动示教笛卡尔速度限制', 'Lead-through Cartesian velocity limit'),
	(4, '6c0f3d52-58b1-4c1e-9a7e-a50000000004', 'LOAD_VELOCITY_LIMIT_JOINT', 2, 0, 0, '', '[ 30.0 ]
', 0, 0, 0, -1, -1, 'deg/s', 'deg/s', '拖动示教关节速度限制', 'Lead-through joint velocity limit'),
	(5, '6c0f3d52-58b1-4c1e-9a7e-a50000000005', 'LOAD_SATURATION_FACTOR_TORQUE', 2, 0, 0, '', '[ 1.0 ]
', 0, 0, 0, -1, -1, '', '', '拖动示教力矩饱和系数', 'Lead-through torque saturation factor'),
	(6, '6c0f3d52-58b1-4c1e-9a7e-a50000000006', 'LOAD_CORRECTION_FACTOR_FRICTION', 5, 2, 1, '[ 6 ]
', '[ 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 ]
', 0, 0, 0, -1, -1, '', '', '拖动示教摩擦补偿系数', 'Lead-through friction correction factor per joint'),
	(7, '6c0f3d52-58b1-4c1e-9a7e-a50000000007', 'LAST_DYNAMICS_IDENTIFICATION_TIME', 4, 0, 0, '', '[ "" ]
', 0, 0, 0, -1, -1, '', '', '上次动力学辨识时间', 'Local time of the last dynamics identification');

-- EtherNet/IP I/O link.
INSERT INTO `ethernet_ip_io_params_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(1, '6c0f3d52-58b1-4c1e-9a7e-a60000000001', 'ETHERNET_IP_IO_ENABLE', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', 'EtherNet/IP使能', 'EtherNet/IP I/O enabled'),
	(2, '6c0f3d52-58b1-4c1e-9a7e-a60000000002', 'ETHERNET_IP_IO_RECV_BYTE_NUM', 1, 0, 0, '', '[ 64 ]
', 0, 0, 0, -1, -1, 'byte', 'byte', 'EtherNet/IP接收字节数', 'Bytes received per exchange'),
	(3, '6c0f3d52-58b1-4c1e-9a7e-a60000000003', 'ETHERNET_IP_IO_SEND_BYTE_NUM', 1, 0, 0, '', '[ 64 ]
', 0, 0, 0, -1, -1, 'byte', 'byte', 'EtherNet/IP发送字节数', 'Bytes sent per exchange'),
	(4, '6c0f3d52-58b1-4c1e-9a7e-a60000000004', 'ETHERNET_IP_IO_SWAP_PERIOD', 2, 0, 0, '', '[ 0.004 ]
', 0, 0, 0, -1, -1, 's', 's', 'EtherNet/IP交换周期', 'Exchange period'),
	(5, '6c0f3d52-58b1-4c1e-9a7e-a60000000005', 'ETHERNET_IP_IO_DEV_NAME', 4, 0, 0, '', '[ "varnos-eip" ]
', 0, 0, 0, -1, -1, '', '', 'EtherNet/IP设备名', 'Device name');

-- Collision detection.
INSERT INTO `collision_detection_params_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(1, '6c0f3d52-58b1-4c1e-9a7e-a70000000001', 'COLLISION_DETECTION_STATE_PATH', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', '程序运动碰撞检测', 'Collision detection during program motion'),
	(2, '6c0f3d52-58b1-4c1e-9a7e-a70000000002', 'COLLISION_DETECTION_LEVEL_PATH', 1, 0, 0, '', '[ 3 ]
', 0, 0, 0, -1, -1, '', '', '程序运动检测灵敏度', 'Detection level during program motion'),
	(3, '6c0f3d52-58b1-4c1e-9a7e-a70000000003', 'COLLISION_DETECTION_MEMORY_TIME', 2, 0, 0, '', '[ 0.5 ]
', 0, 0, 0, -1, -1, 's', 's', '碰撞记忆时间', 'Time a detected collision is remembered'),
	(4, '6c0f3d52-58b1-4c1e-9a7e-a70000000004', 'COLLISION_DETECTION_MOTION_SUPERVISION_MAX_LEVEL', 1, 0, 0, '', '[ 5 ]
', 0, 0, 0, -1, -1, '', '', '运动监控最高等级', 'Highest motion supervision level'),
	(5, '6c0f3d52-58b1-4c1e-9a7e-a70000000005', 'COLLISION_DETECTION_BACKSPACE_MOTOR_STATE', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, '', '', '碰撞后电机回退状态', 'Motor back-off state after a collision'),
	(6, '6c0f3d52-58b1-4c1e-9a7e-a70000000006', 'COLLISION_DETECTION_AUTO_RESTART_STATE', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', '碰撞后自动恢复', 'Restart automatically after a collision'),
	(7, '6c0f3d52-58b1-4c1e-9a7e-a70000000007', 'COLLISION_DETECTION_RECOVERY_TIME', 2, 0, 0, '', '[ 3.0 ]
', 0, 0, 0, -1, -1, 's', 's', '自动恢复时间', 'Time before the automatic restart'),
	(8, '6c0f3d52-58b1-4c1e-9a7e-a70000000008', 'COLLISION_DETECTION_STATE_JOG', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', '点动碰撞检测', 'Collision detection while jogging'),
	(9, '6c0f3d52-58b1-4c1e-9a7e-a70000000009', 'COLLISION_DETECTION_LEVEL_JOG', 1, 0, 0, '', '[ 3 ]
', 0, 0, 0, -1, -1, '', '', '点动检测灵敏度', 'Detection level while jogging');

-- Force/torque sensor and force control.
INSERT INTO `force_control_params_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(1, '6c0f3d52-58b1-4c1e-9a7e-a80000000001', 'SENSOR_TYPE', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, '', '', '传感器类型', 'Sensor type'),
	(2, '6c0f3d52-58b1-4c1e-9a7e-a80000000002', 'SENSOR_CAPACITY', 5, 2, 1, '[ 6 ]
', '[ 500.0, 500.0, 1000.0, 15.0, 15.0, 15.0 ]
', 0, 0, 0, -1, -1, 'N, Nm', 'N, Nm', '传感器量程', 'Measuring range per axis'),
	(3, '6c0f3d52-58b1-4c1e-9a7e-a80000000003', 'SENSOR_BIAS', 5, 2, 1, '[ 6 ]
', '[ 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 ]
', 0, 0, 0, -1, -1, '', '', '传感器零偏', 'Bias: force x, y, z, torque x, y, z (raw units)'),
	(4, '6c0f3d52-58b1-4c1e-9a7e-a80000000004', 'SENSOR_RESOLUTION', 5, 2, 1, '[ 6 ]
', '[ 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 ]
', 0, 0, 0, -1, -1, '', '', '传感器分辨率', 'Resolution per axis (N or Nm per raw unit)'),
	(5, '6c0f3d52-58b1-4c1e-9a7e-a80000000005', 'SENSOR_SETUP_POS', 5, 2, 1, '[ 3 ]
', '[ 0.0, 0.0, 0.0 ]
', 0, 0, 0, -1, -1, 'mm', 'mm', '传感器安装位置', 'Mounting position x, y, z'),
	(6, '6c0f3d52-58b1-4c1e-9a7e-a80000000006', 'SENSOR_SETUP_ROT', 5, 2, 1, '[ 3 ]
', '[ 0.0, 0.0, 0.0 ]
', 0, 0, 0, -1, -1, 'deg', 'deg', '传感器安装角度', 'Mounting rotation about x, y, z'),
	(7, '6c0f3d52-58b1-4c1e-9a7e-a80000000007', 'SENSOR_FILTER_SAMPLE_FREQ', 2, 0, 0, '', '[ 1000.0 ]
', 0, 0, 0, -1, -1, 'Hz', 'Hz', '滤波采样频率', 'Filter sample frequency'),
	(8, '6c0f3d52-58b1-4c1e-9a7e-a80000000008', 'SENSOR_FILTER_CUTOFF_FREQ', 2, 0, 0, '', '[ 20.0 ]
', 0, 0, 0, -1, -1, 'Hz', 'Hz', '滤波截止频率', 'Filter cut-off frequency'),
	(9, '6c0f3d52-58b1-4c1e-9a7e-a80000000009', 'SENSOR_OPTOFORCE_SAMPLE_PARA', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, '', '', 'OptoForce采样参数', 'OptoForce sampling parameter'),
	(10, '6c0f3d52-58b1-4c1e-9a7e-a80000000010', 'SENSOR_ATI_SAMPLE_PARA1', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, '', '', 'ATI采样参数1', 'ATI sampling parameter 1'),
	(11, '6c0f3d52-58b1-4c1e-9a7e-a80000000011', 'SENSOR_ATI_SAMPLE_PARA2', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, '', '', 'ATI采样参数2', 'ATI sampling parameter 2'),
	(12, '6c0f3d52-58b1-4c1e-9a7e-a80000000012', 'VEL_FB_INTEG_LIMIT', 5, 2, 1, '[ 6 ]
', '[ 0.05, 0.05, 0.05, 0.05, 0.05, 0.05 ]
', 0, 0, 0, -1, -1, '', '', '速度反馈积分限制', 'Velocity feedback integral limit per axis'),
	(13, '6c0f3d52-58b1-4c1e-9a7e-a80000000013', 'FT_VEL_RAMP_RATIO', 2, 0, 0, '', '[ 1.0 ]
', 0, 0, 0, -1, -1, '', '', '力速度斜坡比例', 'Force/torque velocity ramp ratio'),
	(14, '6c0f3d52-58b1-4c1e-9a7e-a80000000014', 'FT_POS_RAMP_RATIO', 2, 0, 0, '', '[ 1.0 ]
', 0, 0, 0, -1, -1, '', '', '力位置斜坡比例', 'Force/torque position ramp ratio'),
	(15, '6c0f3d52-58b1-4c1e-9a7e-a80000000015', 'COUNT_MAX_COND_TRANS', 2, 0, 0, '', '[ 5.0 ]
', 0, 0, 0, -1, -1, '', '', '条件转移最大计数', 'Maximum count of condition transitions'),
	(16, '6c0f3d52-58b1-4c1e-9a7e-a80000000016', 'FC_CTRL_MODE', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, '', '', '力控模式', 'Force control mode'),
	(17, '6c0f3d52-58b1-4c1e-9a7e-a80000000017', 'FC_ADMITTANCE', 5, 2, 1, '[ 6 ]
', '[ 0.001, 0.001, 0.001, 0.001, 0.001, 0.001 ]
', 0, 0, 0, -1, -1, '', '', '导纳', 'Admittance per axis'),
	(18, '6c0f3d52-58b1-4c1e-9a7e-a80000000018', 'FC_ADMITTANCE_SELECTOR', 5, 2, 1, '[ 6 ]
', '[ 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 ]
', 0, 0, 0, -1, -1, '', '', '导纳选择', 'Admittance selector per axis'),
	(19, '6c0f3d52-58b1-4c1e-9a7e-a80000000019', 'FT_MIN', 5, 2, 1, '[ 6 ]
', '[ 1.0, 1.0, 1.0, 0.1, 0.1, 0.1 ]
', 0, 0, 0, -1, -1, 'N, Nm', 'N, Nm', '最小力', 'Minimum force/torque per axis'),
	(20, '6c0f3d52-58b1-4c1e-9a7e-a80000000020', 'CARTVEL_RAMP_RATIO', 2, 0, 0, '', '[ 1.0 ]
', 0, 0, 0, -1, -1, '', '', '笛卡尔速度斜坡比例', 'Cartesian velocity ramp ratio'),
	(21, '6c0f3d52-58b1-4c1e-9a7e-a80000000021', 'JNTTVEL_RAMP_RATIO', 2, 0, 0, '', '[ 1.0 ]
', 0, 0, 0, -1, -1, '', '', '关节速度斜坡比例', 'Joint velocity ramp ratio'),
	(22, '6c0f3d52-58b1-4c1e-9a7e-a80000000022', 'JNT_VEL_LIMIT', 5, 2, 1, '[ 6 ]
', '[ 30.0, 30.0, 30.0, 30.0, 30.0, 30.0 ]
', 0, 0, 0, -1, -1, 'deg/s', 'deg/s', '关节速度限制', 'Joint velocity limit per joint'),
	(23, '6c0f3d52-58b1-4c1e-9a7e-a80000000023', 'SENSOR_MODEL', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, '', '', '传感器型号', 'Sensor model (selects the driver)');
