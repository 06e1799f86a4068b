-- The initial operator account "admin" (level 0) with the initial password "admin",
-- stored as a salted PBKDF2-HMAC-SHA-256 credential. The password must be changed at
-- commissioning.
INSERT INTO `user_t` (`id`, `name`, `type`, `password`) VALUES
	(1, 'admin', 0, '$pbkdf2-sha256$600000$9903c25bb0f302d21cddad454b9d16cb$00ddb06672ddce8e2c6545b2f486f982dff5c2af69482c2c8906f3d7362e4157');
