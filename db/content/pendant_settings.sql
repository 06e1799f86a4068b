-- Events of the pendant's settings commands (level 3), and the system variables of the
-- robot model settings that start-up does not read.
INSERT INTO `log_content_t` (`id`, `level`) VALUES
	('10021', 3),  -- collision detection while jogging switched off
	('10022', 3),  -- collision detection of program motion switched off
	('10321', 3),  -- dynamic identification started
	('13021', 3),  -- soft joint limits changed (effective at the next start)
	('13023', 3);  -- soft joint limits reset to the factory values
INSERT INTO `global_variables_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(4271, '6c0f3d52-58b1-4c1e-9a7e-c00000004271', 'SERVO_MOTOR_TYPE', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, '', '', '伺服电机类型', 'Drive type of the servo motors'),
	(4272, '6c0f3d52-58b1-4c1e-9a7e-c00000004272', 'CHANNEL_EX_JOINT_NUM', 5, 1, 1, '[ 4 ]
', '[ 0, 0, 0, 0 ]
', 0, 0, 0, -1, -1, '', '', '通道外部轴数量', 'Number of external joints of each channel');
