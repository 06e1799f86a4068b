-- Configuration records: program tasks, operator accounts, user-defined signals,
-- serial port settings, pallets, material pallets and the carving-machine slots. The
-- managers read every row by column position, so the column order is part of the
-- format. Reals and poses are stored as the texts the managers write (17 significant
-- digits, "nan"/"inf" forms; styled JSON of a pose), hence TEXT.

-- Program tasks; the id is chosen by program execution. Flags "0"/"1"; timestamp is
-- the insertion time (UTC) from datetime('now').
CREATE TABLE `task_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY,
	`task_name`	TEXT NOT NULL,
	`task_in_foreground_id`	INTEGER NOT NULL DEFAULT 0,
	`task_type`	INTEGER NOT NULL DEFAULT 0,
	`is_motion_task`	TEXT NOT NULL DEFAULT '0',
	`is_selected`	TEXT NOT NULL DEFAULT '0',
	`trust_level`	INTEGER NOT NULL DEFAULT 0,
	`main_entry`	TEXT,
	`project_path`	TEXT,
	`timestamp`	TEXT
);

-- Operator accounts: name, access level and the stored credential (a salted
-- PBKDF2-HMAC-SHA-256 record beginning with "$pbkdf2-sha256$"; rows of older versions
-- may hold the password itself).
CREATE TABLE `user_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
	`name`	TEXT NOT NULL,
	`type`	INTEGER NOT NULL,
	`password`	TEXT NOT NULL
);

-- User-defined I/O signals: name (unique on its first 30 characters), kind 0-5, board
-- and the first and last address on it.
CREATE TABLE `signal_content_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
	`name`	TEXT NOT NULL,
	`signalType`	INTEGER NOT NULL,
	`physicalBoard`	INTEGER NOT NULL,
	`startMappingAddr`	INTEGER NOT NULL,
	`endMappingAddr`	INTEGER NOT NULL
);

-- Named serial port settings (the manager creates the same table when it is missing).
CREATE TABLE `serial_para_t` (`id`	INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,	`name`	TEXT NOT NULL UNIQUE,	`port`	TEXT NOT NULL,	`port_description`	TEXT NOT NULL,	`baud`	INTEGER NOT NULL,	`flow_ctrl`	INTEGER NOT NULL,	`databits`	INTEGER NOT NULL,	`stopbits`	INTEGER NOT NULL,	`parity`	INTEGER NOT NULL);

-- Palletising grids; the id is chosen by the teach pendant. Distances in mm,
-- start_pos the styled JSON of the taught first place pose.
CREATE TABLE `pallet_conf_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY,
	`tool_id`	TEXT NOT NULL,
	`wobj_id`	TEXT NOT NULL,
	`column_num`	TEXT NOT NULL,
	`row_num`	TEXT NOT NULL,
	`dis_xp`	TEXT NOT NULL,
	`dis_yp`	TEXT NOT NULL,
	`height`	TEXT NOT NULL,
	`Xa`	TEXT NOT NULL,
	`Ya`	TEXT NOT NULL,
	`layer_count`	TEXT NOT NULL,
	`layer_offset`	TEXT NOT NULL,
	`start_pos`	TEXT NOT NULL
);

-- Material pallets taught by four corners (A, B, C, D as styled JSON poses); the id is
-- chosen by the teach pendant.
CREATE TABLE `material_pallet_conf_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY,
	`tool_id`	TEXT NOT NULL,
	`wobj_id`	TEXT NOT NULL,
	`column_num`	TEXT NOT NULL,
	`row_num`	TEXT NOT NULL,
	`wobj_length`	TEXT NOT NULL,
	`wobj_width`	TEXT NOT NULL,
	`wobj_height`	TEXT NOT NULL,
	`dis_xp`	TEXT NOT NULL,
	`dis_yp`	TEXT NOT NULL,
	`start_pos`	TEXT NOT NULL,
	`initial_pos_x`	TEXT NOT NULL,
	`initial_pos_y`	TEXT NOT NULL,
	`end_pos`	TEXT NOT NULL
);

-- Carving-machine targets and times, slots 0-17 (their managers create the same
-- tables when they are missing).
CREATE TABLE carving_machine_robtarget_t(id TEXT NOT NULL,name_position TEXT ,name_robtarget TEXT ,offs_x TEXT ,offs_y TEXT ,offs_z TEXT );
CREATE TABLE carving_machine_time_t(id TEXT NOT NULL,name_time TEXT NOT NULL,name_double_type TEXT NOT NULL,time_value TEXT NOT NULL);
