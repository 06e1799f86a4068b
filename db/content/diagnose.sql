-- Alarm codes of the simulator view and the simulator's remote API address it starts with.
INSERT INTO `log_content_t` (`id`, `level`) VALUES
	('13029', 3),  -- simulator view stopped
	('13030', 1),  -- simulator view: a joint object was not found in the simulator
	('13031', 1);  -- simulator view: the simulator could not be reached

INSERT INTO `global_variables_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(2303, '6c0f3d52-58b1-4c1e-9a7e-b00000002303', 'VREP_IP', 4, 0, 0, '', '[ "127.0.0.1" ]
', 0, 0, 0, -1, -1, '', '', '仿真器地址', 'IP address of the robot simulator''s remote API server'),
	(2304, '6c0f3d52-58b1-4c1e-9a7e-b00000002304', 'VREP_PORT', 1, 0, 0, '', '[ 19997 ]
', 0, 0, 0, -1, -1, '', '', '仿真器端口', 'Port of the robot simulator''s remote API server');
