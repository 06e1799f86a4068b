-- The default robot of this program: its parameter file model, motor count and
-- acceleration settings.
INSERT INTO `global_variables_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(1951, '6c0f3d52-58b1-4c1e-9a7e-c00000001951', 'CHANNEL_MODEL', 5, 4, 1, '[ 4 ]
', '[ "ZK25t_4_T303_07xx", "", "", "" ]
', 0, 0, 0, -1, -1, '', '', '通道机械模型', 'Robot parameter file model of each channel'),
	(1952, '6c0f3d52-58b1-4c1e-9a7e-c00000001952', 'MOTOR_NUM', 1, 0, 0, '', '[ 4 ]
', 0, 0, 0, -1, -1, '', '', '电机数量', 'Number of motors'),
	(1953, '6c0f3d52-58b1-4c1e-9a7e-c00000001953', 'MIN_ACC_PARAMS', 5, 2, 1, '[ 2 ]
', '[ 1.0, 0.16 ]
', 0, 0, 0, -1, -1, '', '', '最小加速度参数', 'Minimum acceleration scale and ramp time'),
	(1954, '6c0f3d52-58b1-4c1e-9a7e-c00000001954', 'MAX_ACC_PARAMS', 5, 2, 1, '[ 2 ]
', '[ 1.0, 0.16 ]
', 0, 0, 0, -1, -1, '', '', '最大加速度参数', 'Maximum acceleration scale and ramp time');
