-- Alarm codes of the simulator view.
INSERT INTO `log_content_t` (`id`, `level`) VALUES
	('13028', 3),  -- simulator view started from the teach pendant
	('13029', 3),  -- simulator view stopped
	('13030', 1),  -- simulator view: a joint object was not found in the simulator
	('13031', 1);  -- simulator view: the simulator could not be reached

