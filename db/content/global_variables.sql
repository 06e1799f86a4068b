-- System variables read at start-up. Values are JSON arrays with one element per value
-- element, as the variable's save writes them.
INSERT INTO `global_variables_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(1, '6c0f3d52-58b1-4c1e-9a7e-2f1b0d7c4a01', 'INTERP_PERIOD', 2, 0, 0, '', '[ 0.002 ]
', 0, 0, 0, 0, 0, 's', 's', '插补周期', 'Interpolation (control) period'),
	(2, '6c0f3d52-58b1-4c1e-9a7e-2f1b0d7c4a02', 'MAX_LOOKAHEAD_NUM', 1, 0, 0, '', '[ 500 ]
', 0, 0, 0, 0, 0, '', '', '前瞻轨迹最大数量', 'Maximum number of look-ahead trajectories');
