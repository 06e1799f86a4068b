-- Alarm codes and system variables of the robot unit (jogging, generated moves, axis
-- calibration).
INSERT INTO `log_content_t` (`id`, `level`) VALUES
	('50437', 1),  -- jog or generated move refused: tool and work object are not one held, one fixed
	('13027', 3);  -- axis calibrated; argument: the axis number

INSERT INTO `global_variables_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(1701, '6c0f3d52-58b1-4c1e-9a7e-b00000001701', 'TOOL_ID', 1, 0, 0, '', '[ 1 ]
', 0, 0, 0, -1, -1, '', '', '当前工具', 'Tool selected at start'),
	(1702, '6c0f3d52-58b1-4c1e-9a7e-b00000001702', 'WOBJ_ID', 1, 0, 0, '', '[ 1 ]
', 0, 0, 0, -1, -1, '', '', '当前工件', 'Work object selected at start'),
	(1703, '6c0f3d52-58b1-4c1e-9a7e-b00000001703', 'COORDINATE_SYSTEM_TYPE', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, '', '', '点动坐标系', 'Jog reference frame (0 world, 1 base, 2 tool, 3 work object)'),
	(1704, '6c0f3d52-58b1-4c1e-9a7e-b00000001704', 'SYSTEM_MOTOR_ENCODER_OFFSET', 5, 1, 1, '[ 7 ]
', '[ 0, 0, 0, 0, 0, 0, 0 ]
', 0, 0, 0, -1, -1, '', '', '电机编码器零点', 'Motor encoder count of each axis at its zero position'),
	(1705, '6c0f3d52-58b1-4c1e-9a7e-b00000001705', 'LAST_MOTOR_ENCODER_OFFSET', 5, 1, 1, '[ 7 ]
', '[ 0, 0, 0, 0, 0, 0, 0 ]
', 0, 0, 0, -1, -1, '', '', '上次标定的编码器零点', 'Encoder offset of each axis found by its last zero calibration');
