-- Alarm codes of the controller's own supervision: the cycles of its real-time activities,
-- and the stops it makes for a cause that has no alarm of its own.
INSERT INTO `log_content_t` (`id`, `level`) VALUES
	('10090', 1),  -- a real-time activity got no step beyond its bound: the robot is stopped; argument: the activity, how long, its period
	('10091', 2);  -- programs stopped or motors off by the controller; argument: the cause (robot state, stop circuit, drives)
