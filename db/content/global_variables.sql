-- System variables read at start-up. Values are JSON arrays with one element per value
-- element, as the variable's save writes them.
INSERT INTO `global_variables_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(1, '6c0f3d52-58b1-4c1e-9a7e-2f1b0d7c4a01', 'INTERP_PERIOD', 2, 0, 0, '', '[ 0.002 ]
', 0, 0, 0, 0, 0, 's', 's', '插补周期', 'Interpolation (control) period'),
	(2, '6c0f3d52-58b1-4c1e-9a7e-2f1b0d7c4a02', 'MAX_LOOKAHEAD_NUM', 1, 0, 0, '', '[ 500 ]
', 0, 0, 0, 0, 0, '', '', '前瞻轨迹最大数量', 'Maximum number of look-ahead trajectories'),
	(3, '6c0f3d52-58b1-4c1e-9a7e-2f1b0d7c4a03', 'SIMU_MODE', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', '仿真模式', 'Simulation mode (no drives)'),
	(4, '6c0f3d52-58b1-4c1e-9a7e-2f1b0d7c4a04', 'TRACK_ENABLE', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', '导轨使能', 'Robot track enabled'),
	(5, '6c0f3d52-58b1-4c1e-9a7e-2f1b0d7c4a05', 'CONVEYOR_ENABLE', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', '传送带跟踪使能', 'Conveyor tracking enabled'),
	(6, '6c0f3d52-58b1-4c1e-9a7e-2f1b0d7c4a06', 'FORCE_CONTROL_ENABLE', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', '力控使能', 'Force control enabled'),
	(7, '6c0f3d52-58b1-4c1e-9a7e-2f1b0d7c4a07', 'EULER_SEQUENCE', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, '', '', '欧拉角顺序', 'Euler angle sequence of robot targets (0 fixed XYZ, 1 moving XYZ)'),
	(8, '6c0f3d52-58b1-4c1e-9a7e-2f1b0d7c4a08', 'OPERATIONAL_ORIGIN_ENABLE', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', '原点功能使能', 'Home position function enabled'),
	(9, '6c0f3d52-58b1-4c1e-9a7e-2f1b0d7c4a09', 'OPERATIONAL_ORIGIN_DATA_STATE', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', '原点已设置', 'Home position has been set'),
	(10, '6c0f3d52-58b1-4c1e-9a7e-2f1b0d7c4a10', 'OPERATIONAL_ORIGIN_DATA', 5, 2, 1, '[ 7 ]
', '[ 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 ]
', 0, 0, 0, -1, -1, 'deg', 'deg', '原点位置', 'Home joint positions (axes 1-6, track)'),
	(11, '6c0f3d52-58b1-4c1e-9a7e-2f1b0d7c4a11', 'OPERATIONAL_ORIGIN_ORDER', 5, 1, 1, '[ 7 ]
', '[ 0, 0, 0, 0, 0, 0, 0 ]
', 0, 0, 0, -1, -1, '', '', '回原点顺序', 'Home move order per axis'),
	(12, '6c0f3d52-58b1-4c1e-9a7e-2f1b0d7c4a12', 'OPERATIONAL_ORIGIN_OFFSET', 5, 2, 1, '[ 7 ]
', '[ 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 ]
', 0, 0, 0, -1, -1, 'deg', 'deg', '原点偏移', 'Home position offsets');
