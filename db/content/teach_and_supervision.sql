-- System variables of drag teaching (recording resolution and capacity) and of the two
-- levels of cooperative speed limiting, and the alarm codes of lead-through projects,
-- identification runs, path collision settings and cooperative speed limiting.
INSERT INTO `global_variables_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(2501, '6c0f3d52-58b1-4c1e-9a7e-b00000002501', 'PATH_RESOLUTION', 2, 0, 0, '', '[ 0.06 ]
', 0, 0, 0, -1, -1, 'rad', 'rad', '拖动示教路径分辨率', 'Drag teaching: smallest joint step of a recorded point'),
	(2502, '6c0f3d52-58b1-4c1e-9a7e-b00000002502', 'MAX_RECORD_PP_NUM', 1, 0, 0, '', '[ 10000 ]
', 0, 0, 0, -1, -1, '', '', '拖动示教最大记录点数', 'Drag teaching: recorded points at most'),
	(2503, '6c0f3d52-58b1-4c1e-9a7e-b00000002503', 'COOP_FIRST_LEVEL_ENABLED', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', '协作一级限速使能', 'Cooperative speed limit, level 1 enabled'),
	(2504, '6c0f3d52-58b1-4c1e-9a7e-b00000002504', 'COOP_SECOND_LEVEL_ENABLED', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', '协作二级限速使能', 'Cooperative speed limit, level 2 enabled'),
	(2505, '6c0f3d52-58b1-4c1e-9a7e-b00000002505', 'COOP_FIRST_DI_ID', 1, 0, 0, '', '[ -1 ]
', 0, 0, 0, -1, -1, '', '', '协作一级输入信号', 'Cooperative level 1: digital input id (negative: none)'),
	(2506, '6c0f3d52-58b1-4c1e-9a7e-b00000002506', 'COOP_SECOND_DI_ID', 1, 0, 0, '', '[ -1 ]
', 0, 0, 0, -1, -1, '', '', '协作二级输入信号', 'Cooperative level 2: digital input id (negative: none)'),
	(2507, '6c0f3d52-58b1-4c1e-9a7e-b00000002507', 'COOP_FIRST_SPEED_LIMIT', 2, 0, 0, '', '[ 50.0 ]
', 0, 0, 0, -1, -1, '%', '%', '协作一级限速', 'Cooperative level 1: program speed limit'),
	(2508, '6c0f3d52-58b1-4c1e-9a7e-b00000002508', 'COOP_SECOND_SPEED_LIMIT', 2, 0, 0, '', '[ 20.0 ]
', 0, 0, 0, -1, -1, '%', '%', '协作二级限速', 'Cooperative level 2: program speed limit');

INSERT INTO `log_content_t` (`id`, `level`) VALUES
	('10028', 1),  -- path collision level above the motion supervision maximum (source 18)
	('10050', 3),  -- cooperative speed limit of level 1 in effect (source 22)
	('10051', 3),  -- cooperative speed limit of level 2 in effect (source 22)
	('10052', 3),  -- no cooperative speed limit in effect (source 22)
	('10320', 1),  -- dynamic identification set up (source 20)
	('10384', 1),  -- run project start by signal while the robot is running (source 23)
	('10385', 1),  -- run project records a system signal, which is not written (source 17)
	('50505', 1),  -- identification run: no joint position or torque data (source 20)
	('50506', 1);  -- dynamic identification: excitation step failed, argument its code (source 20)
