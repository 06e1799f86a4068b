-- Alarm codes known to the controller with their level (1 error, 2 and 3 lower
-- levels, 4 none). A code missing here is not an alarm of this controller.
CREATE TABLE `log_content_t` (
	`id`	TEXT NOT NULL PRIMARY KEY,
	`level`	INTEGER NOT NULL
);

-- Alarm and event history, trimmed to its newest 10000 rows.
CREATE TABLE `system_log_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
	`log_content_id`	TEXT NOT NULL,
	`time`	TEXT NOT NULL,
	`arg`	TEXT,
	`confirm_flag`	TEXT
);
