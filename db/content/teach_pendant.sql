-- System variables the teach-pendant server keeps: the accumulated motor-on time, the
-- pendant's language, its servo connection setting and the last project loaded per channel.
INSERT INTO `global_variables_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(2401, '6c0f3d52-58b1-4c1e-9a7e-d00000002401', 'ACC_RUN_TIME', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, 0, 0, 's', 's', '累计上电时间', 'Accumulated motor-on time'),
	(2402, '6c0f3d52-58b1-4c1e-9a7e-d00000002402', 'LANGUAGE_INFO', 1, 0, 0, '', '[ 1 ]
', 0, 0, 0, -1, -1, '', '', '示教器语言', 'Teach-pendant language (1 or 2)'),
	(2403, '6c0f3d52-58b1-4c1e-9a7e-d00000002403', 'SERVO_CONNECT', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, '', '', '伺服连接设置', 'Servo connection setting of the teach pendant'),
	(2404, '6c0f3d52-58b1-4c1e-9a7e-d00000002404', 'CHANNEL_LOAD_PROG', 5, 4, 1, '[ 4 ]
', '[ "", "", "", "" ]
', 0, 0, 0, -1, -1, '', '', '通道最近加载的工程', 'Project loaded last on each channel');
