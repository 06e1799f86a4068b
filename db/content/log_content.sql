-- Alarm codes and their levels. Every code that the controller raises must be here:
-- a code missing from this table is dropped by the alarm intake.
INSERT INTO `log_content_t` (`id`, `level`) VALUES
	('10071', 2),  -- controller database found corrupt by the backup thread
	('38016', 1),  -- EtherCAT devices no longer operational
	('50024', 2),  -- blending of two motions refused (frequent, trivial)
	('50050', 1),
	('60054', 1),  -- drive encoder battery low
	('62038', 1),  -- drive encoder battery low
	('63022', 1),  -- drive encoder battery low
	('64053', 1),  -- drive encoder battery low
	('70002', 1);  -- robot parameter file does not match the controller
