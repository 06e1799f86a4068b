-- Translation of servo drive error codes into the controller's alarm codes, one table
-- per drive vendor. Read by position: error_code (second column), then alarm_code.
CREATE TABLE `tronix_error_map_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
	`error_code`	INTEGER NOT NULL,
	`alarm_code`	INTEGER NOT NULL
);
CREATE TABLE `adtech_error_map_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
	`error_code`	INTEGER NOT NULL,
	`alarm_code`	INTEGER NOT NULL
);
CREATE TABLE `panasonic_error_map_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
	`error_code`	INTEGER NOT NULL,
	`alarm_code`	INTEGER NOT NULL
);
CREATE TABLE `tsinodynatron_error_map_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
	`error_code`	INTEGER NOT NULL,
	`alarm_code`	INTEGER NOT NULL
);
