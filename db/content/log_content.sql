-- Alarm codes and their levels (1 error, 2 and 3 lower levels, 4 none). Every code
-- that the controller raises must be here: a code missing from this table is dropped
-- by the alarm intake.
INSERT INTO `log_content_t` (`id`, `level`) VALUES
	('10023', 2),  -- motion planner: collision detected (automatic restart)
	('10024', 2),  -- motion planner: collision detected
	('10046', 2),  -- program start refused: a program is running
	('10054', 2),  -- motors-off request refused: the robot is moving
	('10071', 2),  -- controller database damaged: found by the backup thread, or at start with nothing to restore from
	('10072', 2),  -- controller database restored from a backup at start (argument: the backup and when it was made)
	('10073', 2),  -- controller database repaired from its damaged file at start (argument: where the damaged file is kept)
	('10074', 2),  -- controller database backup not written or failed its check; older backups kept (argument: the backup or its folder, and why)
	('10075', 2),  -- controller database backup, or the backup folder, not usable at start and left as it is (argument: its name and why)
	('10076', 2),  -- controller database cannot be written: only read, the robot in its fault state (argument: the file and why)
	('10077', 2),  -- controller database locked by another process through the start's wait: not damaged, neither repaired nor restored (argument: the file and the process)
	('10078', 2),  -- controller database missing and no backup usable: the default database holds none of the teach data, the backups kept (argument: how many)
	('10079', 2),  -- settings of the controller database not loaded at start, the robot in its fault state (argument: which)
	('10080', 2),  -- start notice beside the controller database cannot be read or written: a restore or repair is told by this start only (argument: the file and why)
	('10084', 3),  -- soft shutdown requested by the safety PLC board
	('13013', 1),  -- emergency stop
	('13014', 1),  -- safety guard open
	('13055', 1),  -- teach pendant hot-plug button pressed
	('13056', 1),  -- teach pendant enabled or disabled
	('14000', 1),  -- Profinet I/O exchange lost
	('15000', 1),  -- EtherNet/IP I/O exchange lost
	('20095', 1),  -- motion command: no tool of that name
	('20096', 1),  -- motion command: no work object of that name
	('20097', 1),  -- motion command: tool and work object both or neither held by the robot
	('20098', 1),  -- motion command: no user frame for the work object
	('38016', 1),  -- EtherCAT devices no longer operational
	('38101', 1),  -- configured I/O signals that failed to load
	('38102', 1),  -- system inputs or outputs that failed to bind
	('40611', 1),  -- backward step: the two lines name different tools or work objects
	('41048', 1),  -- motion command: speed percentage outside 0.001 to 100
	('41509', 3),  -- named serial port opened
	('41510', 3),  -- named serial port closed
	('48003', 1),  -- linear move would turn the fourth joint of the four-axis arm
	('50021', 1),  -- motion planner
	('50024', 2),  -- blending of two motions refused (frequent, trivial)
	('50027', 1),  -- path point: joint out of range
	('50031', 1),  -- motion planner: a sampled point of a trajectory was lost
	('50032', 1),  -- trajectory generator: error stop came to rest off the end of the path
	('50033', 1),  -- path look-ahead: trajectory commands not continuous
	('50050', 1),
	('50051', 1),  -- servo command refused by the drives
	('50054', 1),  -- path point: over a limit
	('50055', 1),  -- path point: joint torque overload
	('50063', 1),  -- circular or trochoid move: auxiliary point missing or no circle
	('50064', 1),  -- trochoid move: trochoid data refused
	('50078', 1),  -- trajectory generator: next segment too short
	('50080', 1),  -- path point: arm configuration error
	('50084', 1),  -- trajectory generator: outside the segment
	('50085', 1),  -- trajectory generator: not enough path
	('50301', 1),  -- conveyor tracking: tool, work object or track not allowed
	('50302', 1),  -- conveyor tracking: conveyor missing or not running
	('50303', 1),  -- conveyor tracking: no object on the conveyor
	('50304', 1),  -- motion command: movable work object not supported
	('50307', 1),  -- conveyor tracking: movable work object in control mode 0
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
