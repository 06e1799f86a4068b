-- Default teach data: the tool "tool0" (flange frame, no payload), the work object
-- "wobj0" (the robot base) on the user frame "workbench0" (the robot base), each frame
-- the identity. Ids are given so that the sequences start after them.
INSERT INTO `frame_t` (`id`, `x`, `y`, `z`, `a`, `b`, `c`, `q1`, `q2`, `q3`, `q4`) VALUES
	(1, '0', '0', '0', '0', '0', '0', '1', '0', '0', '0'),  -- tool0
	(2, '0', '0', '0', '0', '0', '0', '1', '0', '0', '0'),  -- wobj0
	(3, '0', '0', '0', '0', '0', '0', '1', '0', '0', '0');  -- workbench0

INSERT INTO `load_t` (`id`, `name`, `mass`, `x`, `y`, `z`, `a`, `b`, `c`, `q1`, `q2`, `q3`, `q4`, `ix`, `iy`, `iz`)
	VALUES (1, 'load0', '0', '0', '0', '0', '0', '0', '0', '1', '0', '0', '0', '0', '0', '0');

INSERT INTO `tool_t` (`id`, `name`, `rob_hold`, `frame_id`, `load_id`) VALUES (1, 'tool0', 'true', 1, 1);

INSERT INTO `workbench_t` (`id`, `name`, `frame_id`) VALUES (1, 'workbench0', 3);

INSERT INTO `wobj_t` (`id`, `name`, `rob_hold`, `movable`, `mec_unit`, `workbench_id`, `oframe_id`)
	VALUES (1, 'wobj0', 'false', 'false', '', 1, 2);
