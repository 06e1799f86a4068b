-- Alarm codes and system variables of the ROS-Industrial streaming (simple-message server,
-- interpolator).
INSERT INTO `log_content_t` (`id`, `level`) VALUES
	('13041', 3),  -- simple-message motion client connected
	('13042', 2),  -- simple-message motion client gone
	('13043', 3),  -- simple-message state client connected
	('13044', 2),  -- simple-message state client gone
	('13057', 2),  -- the streaming link's stop ended by its bound, set-points still coming; argument: how long it lasted [s]
	('50029', 1),  -- streamed set-point: joint velocity over its limit; argument: the joint number
	('50030', 1);  -- streamed set-point: tool centre point faster than allowed

INSERT INTO `global_variables_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(2301, '6c0f3d52-58b1-4c1e-9a7e-b00000002301', 'DOVRA_CONNECT_PUBLISH_STATE', 3, 0, 0, '', '[ true ]
', 0, 0, 0, -1, -1, '', '', '状态发布使能', 'Status published on the simple-message state connection'),
	(2302, '6c0f3d52-58b1-4c1e-9a7e-b00000002302', 'DOVRA_CONNECT_PUBLISH_PERIOD', 1, 0, 0, '', '[ 100 ]
', 0, 0, 0, -1, -1, 'ms', 'ms', '状态发布周期', 'Period of the status on the simple-message state connection'),
	(2303, '6c0f3d52-58b1-4c1e-9a7e-b00000002303', 'ROS_RETURN_HOME', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', 'ROS回原点', 'ROS link: return home (kept for the teach pendant)'),
	(2304, '6c0f3d52-58b1-4c1e-9a7e-b00000002304', 'ROS_RECEIVE_PERIOD', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, 'ms', 'ms', 'ROS接收周期', 'ROS link: receive period (kept for the teach pendant)'),
	(2305, '6c0f3d52-58b1-4c1e-9a7e-b00000002305', 'ROS_RECEIVE_TIMEOUT', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, 'ms', 'ms', 'ROS接收超时', 'ROS link: receive time-out (kept for the teach pendant)'),
	(2306, '6c0f3d52-58b1-4c1e-9a7e-b00000002306', 'ROS_INTERP_TYPE', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, '', '', 'ROS插补类型', 'ROS link: interpolation type (kept for the teach pendant)');
