-- The robot models this program offers the pendant: the first is the default one.
INSERT INTO `global_variables_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(4273, '6c0f3d52-58b1-4c1e-9a7e-c00000004273', 'SUPPORT_ROBOT_MODELS', 5, 4, 1, '[ 1 ]
', '[ "ZK25t_4_T303_07xx" ]
', 0, 0, 0, -1, -1, '', '', '支持的机器人型号', 'Robot models offered to the pendant');
