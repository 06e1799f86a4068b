-- Alarm codes and events of conveyor tracking and its vision-camera link.
INSERT INTO `log_content_t` (`id`, `level`) VALUES
	('13016', 3),  -- camera link connected; argument: link name
	('13017', 1),  -- camera link not connected within 1 s; argument: link name
	('38201', 2),  -- conveyor start refused: the camera link is down; argument: conveyor name
	('38202', 2),  -- conveyor start refused: no movable work object on this conveyor
	('38204', 2),  -- object too close to the last one on the belt, not added
	('38205', 3),  -- conveyor activated
	('38206', 3),  -- conveyor deactivated
	('50308', 2);  -- conveyor stopped: camera link down or its work object no longer on it
