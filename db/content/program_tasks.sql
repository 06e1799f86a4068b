-- Alarm codes and events of program execution, the program tasks and the task manager.
INSERT INTO `log_content_t` (`id`, `level`) VALUES
	('41000', 1),  -- no further program line could be fetched; argument: task, module, line
	('41080', 1),  -- backward step onto a circular or weaving move after a pause
	('41089', 1),  -- weaving move while a robot track is enabled
	('41408', 1),  -- restart of a program paused while force control acted
	('43126', 1),  -- motion in a trap routine without StorePath
	('43127', 1),  -- motion outside the trap routine while StorePath is active
	('43129', 1),  -- StorePath or RestoPath outside a trap routine
	('43133', 1),  -- stop or resume of the motion outside a trap routine
	('43141', 1),  -- motion statement in a task without motion
	('43142', 1),  -- synchronisation task list without the own task or with an unknown task
	('43145', 2),  -- normal tasks stopped after an error of a static task of trust level 2
	('43147', 1),  -- motion while the look-ahead holds its queue stopped
	('43221', 1),  -- move to home while the home function is off
	('43222', 1),  -- move to home while the home position is not set
	('50025', 2),  -- zone asked for at the end of a conveyor-tracking move
	('50305', 1),  -- restart onto a conveyor-tracking move
	('50306', 1),  -- single step onto a conveyor-tracking move
	('13004', 2),  -- control mode changed while a normal task ran
	('13008', 2),  -- the robot is driven back onto its path before the program continues
	('13040', 2),  -- external trajectory stream time-out
	('13045', 1),  -- external trajectory stream asked for while a conveyor is active
	('13046', 1),  -- external trajectory stream asked for while force control acts
	('13047', 1),  -- external trajectory stream asked for while its server is not running
	('13048', 1),  -- external trajectory stream asked for in a task without motion
	('13500', 1),  -- circle or motion time too small while building a motion
	('10047', 2),  -- program pointer to main failed on every task
	('10048', 1);  -- program start refused: software limits are off

-- Manual settings of the motion task and run parameters of the task manager.
INSERT INTO `global_variables_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(1501, '6c0f3d52-58b1-4c1e-9a7e-b00000001501', 'AXIS_MODE', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, '', '', '轴模式', 'Jog axis mode (0 joints, 1 Cartesian)'),
	(1502, '6c0f3d52-58b1-4c1e-9a7e-b00000001502', 'STEP_OVERRIDE', 1, 0, 0, '', '[ -1 ]
', 0, 0, 0, -1, -1, '', '', '步进倍率', 'Jog step override'),
	(1503, '6c0f3d52-58b1-4c1e-9a7e-b00000001503', 'SPEED_OVERRIDE', 1, 0, 0, '', '[ 100 ]
', 0, 0, 0, -1, -1, '', '', '点动速度百分比', 'Jog speed percent (1-100)'),
	(1504, '6c0f3d52-58b1-4c1e-9a7e-b00000001504', 'PROG_DIR_MODE', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, '', '', '程序运行方向', 'Program run direction (0 forwards, 1 backwards)'),
	(1505, '6c0f3d52-58b1-4c1e-9a7e-b00000001505', 'PROG_STEP_MODE', 1, 0, 0, '', '[ 1 ]
', 0, 0, 0, -1, -1, '', '', '程序运行模式', 'Program run mode (1 continuous, 0 single step)'),
	(1506, '6c0f3d52-58b1-4c1e-9a7e-b00000001506', 'PROG_LOOP_MODE', 1, 0, 0, '', '[ 1 ]
', 0, 0, 0, -1, -1, '', '', '程序循环模式', 'Program loop mode (1 the program repeats)'),
	(1507, '6c0f3d52-58b1-4c1e-9a7e-b00000001507', 'PROG_SPEED_OVERRIDE', 1, 0, 0, '', '[ 100 ]
', 0, 0, 0, -1, -1, '', '', '程序运行速度百分比', 'Program speed percent'),
	(1508, '6c0f3d52-58b1-4c1e-9a7e-b00000001508', 'TASK_SELECT_SETTING', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, '', '', '静态任务可选', 'Static and semi-static tasks of trust level 1 may be selected');
