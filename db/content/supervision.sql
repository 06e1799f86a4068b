-- Alarm codes of the controller's own supervision: the cycles of its real-time activities,
-- and the stops it makes for a cause that has no alarm of its own.
INSERT INTO `log_content_t` (`id`, `level`) VALUES
	('10090', 1),  -- a real-time activity got no step beyond its bound: the robot is stopped; argument: the activity, how long, its period
	('10091', 2),  -- programs stopped or motors off by the controller; argument: the cause (robot state, stop circuit, drives)
	('10092', 2);  -- the controller's whole process was held (no thread of it ran, as when a host holds its virtual machine) longer than a real-time activity's bound: nothing was read or sent meanwhile; argument: how long, the bound
