-- System variables of the top-level controller: the robot channels, the motor data and
-- joint limits it writes at start-up, the installation and the control box settings.
INSERT INTO `global_variables_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(1901, '6c0f3d52-58b1-4c1e-9a7e-c00000001901', 'CHANNEL_NUM', 1, 0, 0, '', '[ 1 ]
', 0, 0, 0, -1, -1, '', '', '通道数', 'Number of channels'),
	(1902, '6c0f3d52-58b1-4c1e-9a7e-c00000001902', 'CHANNEL_MECH_TYPE', 5, 4, 1, '[ 4 ]
', '[ "robot", "", "", "" ]
', 0, 0, 0, -1, -1, '', '', '通道机械类型', 'Kind of mechanism of each channel ("robot" builds a robot unit)'),
	(1903, '6c0f3d52-58b1-4c1e-9a7e-c00000001903', 'CHANNEL_MECH_NAME', 5, 4, 1, '[ 4 ]
', '[ "ROB_1", "", "", "" ]
', 0, 0, 0, -1, -1, '', '', '通道机械名称', 'Component name of the robot unit of each channel'),
	(1904, '6c0f3d52-58b1-4c1e-9a7e-c00000001904', 'CHANNEL_AXIS_MAP', 5, 1, 2, '[ 4, 12 ]
', '[ 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 ]
', 0, 0, 0, -1, -1, '', '', '通道轴映射', 'Motor number (1-based) of each axis, 12 per channel'),
	(1905, '6c0f3d52-58b1-4c1e-9a7e-c00000001905', 'CHANNEL_JOINT_MAX_STROKE', 5, 2, 2, '[ 4, 14 ]
', '[ 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 ]
', 0, 0, 0, -1, -1, 'rad', 'rad', '关节正限位', 'Upper joint limits per channel, set at start-up'),
	(1906, '6c0f3d52-58b1-4c1e-9a7e-c00000001906', 'CHANNEL_JOINT_MIN_STROKE', 5, 2, 2, '[ 4, 14 ]
', '[ 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 ]
', 0, 0, 0, -1, -1, 'rad', 'rad', '关节负限位', 'Lower joint limits per channel, set at start-up'),
	(1907, '6c0f3d52-58b1-4c1e-9a7e-c00000001907', 'CHANNEL_JOINT_MAX_SPEED', 5, 2, 2, '[ 4, 14 ]
', '[ 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 ]
', 0, 0, 0, -1, -1, 'rad/s', 'rad/s', '关节最大速度', 'Joint speed limits per channel, set at start-up'),
	(1908, '6c0f3d52-58b1-4c1e-9a7e-c00000001908', 'CHANNEL_JOINT_MAX_ACC', 5, 2, 2, '[ 4, 14 ]
', '[ 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 ]
', 0, 0, 0, -1, -1, 'rad/s^2', 'rad/s^2', '关节最大加速度', 'Joint acceleration limits per channel, set at start-up'),
	(1909, '6c0f3d52-58b1-4c1e-9a7e-c00000001909', 'CHANNEL_JOINT_MAX_JERK', 5, 2, 2, '[ 4, 14 ]
', '[ 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 ]
', 0, 0, 0, -1, -1, 'rad/s^3', 'rad/s^3', '关节最大加加速度', 'Joint jerk limits per channel, set at start-up'),
	(1910, '6c0f3d52-58b1-4c1e-9a7e-c00000001910', 'SYSTEM_MOTOR_ENCODER_RESOLUTION', 5, 1, 1, '[ 7 ]
', '[ 131072, 131072, 131072, 131072, 131072, 131072, 131072 ]
', 0, 0, 0, -1, -1, '', '', '电机编码器分辨率', 'Encoder increments per motor turn of each motor, set at start-up'),
	(1911, '6c0f3d52-58b1-4c1e-9a7e-c00000001911', 'SYSTEM_AXIS_REDUCE_RETIO', 5, 2, 1, '[ 7 ]
', '[ 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 ]
', 0, 0, 0, -1, -1, '', '', '轴减速比', 'Reduction ratio of each motor, set at start-up'),
	(1912, '6c0f3d52-58b1-4c1e-9a7e-c00000001912', 'INSTALLATION_MODE', 1, 0, 0, '', '[ 1 ]
', 0, 0, 0, -1, -1, '', '', '安装方式', 'Installation (0 hanging downward, otherwise upright)'),
	(1913, '6c0f3d52-58b1-4c1e-9a7e-c00000001913', 'DYNAMICS_FEED_FORWARD_ENABLE', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', '动力学前馈使能', 'Dynamics feed-forward enabled'),
	(1914, '6c0f3d52-58b1-4c1e-9a7e-c00000001914', 'GRAVITY_COEFFICIENT', 5, 2, 1, '[ 3 ]
', '[ 0.0, 0.0, -9.81 ]
', 0, 0, 0, -1, -1, 'm/s^2', 'm/s^2', '重力系数', 'Gravity vector in the robot base'),
	(1915, '6c0f3d52-58b1-4c1e-9a7e-c00000001915', 'TEACH_PENDANT_ENABLE_STATE', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', '示教器使能', 'Teach pendant enable switch in use (otherwise automatic mode)'),
	(1916, '6c0f3d52-58b1-4c1e-9a7e-c00000001916', 'VREP_IP', 4, 0, 0, '', '[ "127.0.0.1" ]
', 0, 0, 0, -1, -1, '', '', '仿真器地址', 'Address of the simulator view'),
	(1917, '6c0f3d52-58b1-4c1e-9a7e-c00000001917', 'VREP_PORT', 1, 0, 0, '', '[ 19997 ]
', 0, 0, 0, -1, -1, '', '', '仿真器端口', 'Port of the simulator view'),
	(1918, '6c0f3d52-58b1-4c1e-9a7e-c00000001918', 'BLENDING_PATH_STATE', 3, 0, 0, '', '[ true ]
', 0, 0, 0, -1, -1, '', '', '轨迹过渡限制', 'Blending limit of the motion commands'),
	(1919, '6c0f3d52-58b1-4c1e-9a7e-c00000001919', 'QTN4_MINI_AIO_CHANEL_SIGNALTYPE', 5, 1, 1, '[ 16 ]
', '[ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 ]
', 0, 0, 0, -1, -1, '', '', '模拟量信号类型', 'Signal type of each analog channel of the control box'),
	(1920, '6c0f3d52-58b1-4c1e-9a7e-c00000001920', 'ISMURO2', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', 'MURO2示教器', 'The pendant in use is a MURO2'),
	(1921, '6c0f3d52-58b1-4c1e-9a7e-c00000001921', 'MURO2_CONTROL_MODE', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, '', '', 'MURO2控制模式', 'Control mode of the MURO2 pendant (0 manual, 1 automatic)'),
	(1922, '6c0f3d52-58b1-4c1e-9a7e-c00000001922', 'SERVO_COM_TYPE', 4, 0, 0, '', '[ "EtherCAT" ]
', 0, 0, 0, -1, -1, '', '', '伺服通讯类型', 'Servo bus');
