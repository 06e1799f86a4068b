-- Alarm codes of force control supervision (source 25): the system monitor stops the
-- program tasks and switches the motors off on each of them.
INSERT INTO `log_content_t` (`id`, `level`) VALUES
	('41409', 1),  -- force control stopped: any other supervision failure
	('41410', 1),  -- contact force outside its supervision box
	('41411', 1),  -- contact torque outside its supervision box
	('41412', 1),  -- position outside its supervision volume
	('41413', 1),  -- orientation outside its supervision
	('41414', 1),  -- linear speed outside its supervision box
	('41415', 1),  -- orientation speed outside its supervision box
	('41416', 1),  -- force-controlled path correction near a singularity
	('41417', 1);  -- force-controlled path correction beyond a joint position limit
