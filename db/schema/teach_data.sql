-- Geometric teach data: frames, loads, tools, work objects, user frames (workbenches)
-- and conveyor settings. The managers read every row by column position, so the column
-- order is part of the format. Reals are stored as the text the managers write (17
-- significant digits, "nan"/"inf" forms), hence TEXT: a REAL column would round them.

-- One frame: origin [mm], three angle values as taught, quaternion (q1 scalar part).
CREATE TABLE `frame_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
	`x`	TEXT NOT NULL DEFAULT '0',
	`y`	TEXT NOT NULL DEFAULT '0',
	`z`	TEXT NOT NULL DEFAULT '0',
	`a`	TEXT NOT NULL DEFAULT '0',
	`b`	TEXT NOT NULL DEFAULT '0',
	`c`	TEXT NOT NULL DEFAULT '0',
	`q1`	TEXT NOT NULL DEFAULT '1',
	`q2`	TEXT NOT NULL DEFAULT '0',
	`q3`	TEXT NOT NULL DEFAULT '0',
	`q4`	TEXT NOT NULL DEFAULT '0'
);

-- Payload: mass [kg], centre of gravity [mm], principal axes (angles and quaternion),
-- principal moments of inertia.
CREATE TABLE `load_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
	`name`	TEXT NOT NULL,
	`mass`	TEXT NOT NULL DEFAULT '0',
	`x`	TEXT NOT NULL DEFAULT '0',
	`y`	TEXT NOT NULL DEFAULT '0',
	`z`	TEXT NOT NULL DEFAULT '0',
	`a`	TEXT NOT NULL DEFAULT '0',
	`b`	TEXT NOT NULL DEFAULT '0',
	`c`	TEXT NOT NULL DEFAULT '0',
	`q1`	TEXT NOT NULL DEFAULT '1',
	`q2`	TEXT NOT NULL DEFAULT '0',
	`q3`	TEXT NOT NULL DEFAULT '0',
	`q4`	TEXT NOT NULL DEFAULT '0',
	`ix`	TEXT NOT NULL DEFAULT '0',
	`iy`	TEXT NOT NULL DEFAULT '0',
	`iz`	TEXT NOT NULL DEFAULT '0'
);

-- Tool: rob_hold "true" (held by the robot) or "false" (stationary), its tool frame and
-- its load.
CREATE TABLE `tool_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
	`name`	TEXT NOT NULL,
	`rob_hold`	TEXT NOT NULL DEFAULT 'true',
	`frame_id`	INTEGER NOT NULL,
	`load_id`	INTEGER NOT NULL
);

-- Work object: flags "true"/"false", the conveyor it moves with (mec_unit), the user
-- frame it is given on (workbench_id) and its object frame (oframe_id).
CREATE TABLE `wobj_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
	`name`	TEXT NOT NULL,
	`rob_hold`	TEXT NOT NULL DEFAULT 'false',
	`movable`	TEXT NOT NULL DEFAULT 'false',
	`mec_unit`	TEXT NOT NULL DEFAULT '',
	`workbench_id`	INTEGER NOT NULL DEFAULT 0,
	`oframe_id`	INTEGER NOT NULL
);

-- User frame (workbench): a named base frame of the cell.
CREATE TABLE `workbench_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
	`name`	TEXT NOT NULL,
	`frame_id`	INTEGER NOT NULL
);

-- Conveyor settings; distances along the belt in metres, the two frames in frame_t.
CREATE TABLE `conveyors_params_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
	`name`	TEXT NOT NULL,
	`activate_after_start`	TEXT NOT NULL DEFAULT 'false',
	`deactivation_forbidden`	TEXT NOT NULL DEFAULT 'false',
	`encoder_direction`	TEXT NOT NULL DEFAULT 'false',
	`encoder_type`	INTEGER NOT NULL DEFAULT 0,
	`encoder_resolution`	INTEGER NOT NULL DEFAULT 0,
	`IIRFFP`	TEXT NOT NULL DEFAULT '0',
	`counts_per_meter`	TEXT NOT NULL DEFAULT '0',
	`min_tracking_distance`	TEXT NOT NULL DEFAULT '0',
	`max_tracking_distance`	TEXT NOT NULL DEFAULT '0',
	`queue_tracking_distance`	TEXT NOT NULL DEFAULT '0',
	`sync_separation`	TEXT NOT NULL DEFAULT '0',
	`start_win_width`	TEXT NOT NULL DEFAULT '0',
	`max_object_num`	INTEGER NOT NULL DEFAULT 0,
	`camera_using`	TEXT NOT NULL DEFAULT 'false',
	`camera_input_port`	INTEGER NOT NULL DEFAULT 0,
	`camera_output_port`	INTEGER NOT NULL DEFAULT 0,
	`camera_IP`	TEXT NOT NULL DEFAULT '',
	`camera_cap_instruction`	TEXT NOT NULL DEFAULT '',
	`camera_cap_ack`	TEXT,
	`camera_empty_data_ack`	TEXT NOT NULL DEFAULT '',
	`camera_end_mark`	TEXT NOT NULL DEFAULT '',
	`camera_field_width`	TEXT NOT NULL DEFAULT '0',
	`camera_delay_s`	TEXT NOT NULL DEFAULT '0',
	`input_signal_id`	INTEGER NOT NULL DEFAULT 0,
	`signal_trigger_type`	INTEGER NOT NULL DEFAULT 0,
	`conveyor_base_frame_id`	INTEGER NOT NULL,
	`conveyor_user_frame_id`	INTEGER NOT NULL
);
