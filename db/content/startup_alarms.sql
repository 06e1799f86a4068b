-- Alarms of the controller's start: the hardware's start-up failures, which the start
-- sequence reports with the hardware's code and argument, and the robot parameter file
-- running on its default set.
INSERT INTO `log_content_t` (`id`, `level`) VALUES
	('13015', 1),  -- drives report alarms (argument: each slave and its code)
	('32096', 1),  -- a drive's encoder counter must be reset
	('38001', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('38004', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('38005', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('38006', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('38007', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('38008', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('38009', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('38010', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('38011', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('38012', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('38013', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('38014', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('38017', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('38018', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('38019', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('38020', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('38021', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('38022', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('38023', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('38024', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('38025', 1),  -- hardware start-up failure (bus, drive, board or sensor)
	('70001', 1);  -- robot parameter file missing or unusable: the controller runs on the default set
