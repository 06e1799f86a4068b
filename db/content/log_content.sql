-- Alarm codes and their levels (1 error, 2 and 3 lower levels, 4 none). Every code
-- that the controller raises must be here: a code missing from this table is dropped
-- by the alarm intake.
INSERT INTO `log_content_t` (`id`, `level`) VALUES
	('10046', 2),  -- program start refused: a program is running
	('10054', 2),  -- motors-off request refused: the robot is moving
	('10071', 2),  -- controller database found corrupt by the backup thread
	('38016', 1),  -- EtherCAT devices no longer operational
	('38101', 1),  -- configured I/O signals that failed to load
	('38102', 1),  -- system inputs or outputs that failed to bind
	('50021', 1),  -- motion planner
	('50032', 1),  -- trajectory generator: error stop came to rest off the end of the path
	('50024', 2),  -- blending of two motions refused (frequent, trivial)
	('50027', 1),  -- path point: joint out of range
	('50050', 1),
	('50054', 1),  -- path point: over a limit
	('50055', 1),  -- path point: joint torque overload
	('50078', 1),  -- trajectory generator: next segment too short
	('50080', 1),  -- path point: arm configuration error
	('50084', 1),  -- trajectory generator: outside the segment
	('50085', 1),  -- trajectory generator: not enough path
	('50436', 1),  -- path point: singular
	('50501', 1),  -- lead-through: flange faster than its Cartesian limit
	('50502', 1),  -- lead-through: joint faster than its limit
	('50503', 1),  -- lead-through: joint inside the margin of its position limit
	('50504', 1),  -- lead-through: inverse dynamics failed
	('60054', 1),  -- drive encoder battery low
	('62038', 1),  -- drive encoder battery low
	('63022', 1),  -- drive encoder battery low
	('64053', 1),  -- drive encoder battery low
	('70002', 1);  -- robot parameter file does not match the controller
