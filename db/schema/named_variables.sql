-- Named-variable tables: one typed variable of the robot language per row. Rows are
-- read by position, so the column order is part of the format. "value" and "indexs"
-- hold JSON text; "id" is the key that a save replaces.

CREATE TABLE `global_variables_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY,
	`uuid`	TEXT NOT NULL UNIQUE,
	`name`	TEXT NOT NULL,
	`type`	INTEGER NOT NULL,
	`mem_type`	INTEGER NOT NULL,
	`dimension`	INTEGER NOT NULL,
	`indexs`	TEXT,
	`value`	TEXT,
	`read_level`	INTEGER,
	`write_level`	INTEGER,
	`effective_type`	INTEGER,
	`hmi_write_allowed`	INTEGER,
	`prog_write_allowed`	INTEGER,
	`matric_units`	TEXT,
	`imperial_units`	TEXT,
	`comment_zh`	TEXT,
	`comment_en`	TEXT
);

CREATE TABLE `track_params_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY,
	`uuid`	TEXT NOT NULL UNIQUE,
	`name`	TEXT NOT NULL,
	`type`	INTEGER NOT NULL,
	`mem_type`	INTEGER NOT NULL,
	`dimension`	INTEGER NOT NULL,
	`indexs`	TEXT,
	`value`	TEXT,
	`read_level`	INTEGER,
	`write_level`	INTEGER,
	`effective_type`	INTEGER,
	`hmi_write_allowed`	INTEGER,
	`prog_write_allowed`	INTEGER,
	`matric_units`	TEXT,
	`imperial_units`	TEXT,
	`comment_zh`	TEXT,
	`comment_en`	TEXT
);

CREATE TABLE `io_params_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY,
	`uuid`	TEXT NOT NULL UNIQUE,
	`name`	TEXT NOT NULL,
	`type`	INTEGER NOT NULL,
	`mem_type`	INTEGER NOT NULL,
	`dimension`	INTEGER NOT NULL,
	`indexs`	TEXT,
	`value`	TEXT,
	`read_level`	INTEGER,
	`write_level`	INTEGER,
	`effective_type`	INTEGER,
	`hmi_write_allowed`	INTEGER,
	`prog_write_allowed`	INTEGER,
	`matric_units`	TEXT,
	`imperial_units`	TEXT,
	`comment_zh`	TEXT,
	`comment_en`	TEXT
);

CREATE TABLE `profinet_io_params_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY,
	`uuid`	TEXT NOT NULL UNIQUE,
	`name`	TEXT NOT NULL,
	`type`	INTEGER NOT NULL,
	`mem_type`	INTEGER NOT NULL,
	`dimension`	INTEGER NOT NULL,
	`indexs`	TEXT,
	`value`	TEXT,
	`read_level`	INTEGER,
	`write_level`	INTEGER,
	`effective_type`	INTEGER,
	`hmi_write_allowed`	INTEGER,
	`prog_write_allowed`	INTEGER,
	`matric_units`	TEXT,
	`imperial_units`	TEXT,
	`comment_zh`	TEXT,
	`comment_en`	TEXT
);

CREATE TABLE `system_io_params_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY,
	`uuid`	TEXT NOT NULL UNIQUE,
	`name`	TEXT NOT NULL,
	`type`	INTEGER NOT NULL,
	`mem_type`	INTEGER NOT NULL,
	`dimension`	INTEGER NOT NULL,
	`indexs`	TEXT,
	`value`	TEXT,
	`read_level`	INTEGER,
	`write_level`	INTEGER,
	`effective_type`	INTEGER,
	`hmi_write_allowed`	INTEGER,
	`prog_write_allowed`	INTEGER,
	`matric_units`	TEXT,
	`imperial_units`	TEXT,
	`comment_zh`	TEXT,
	`comment_en`	TEXT
);

CREATE TABLE `robot_ontology_params_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY,
	`uuid`	TEXT NOT NULL UNIQUE,
	`name`	TEXT NOT NULL,
	`type`	INTEGER NOT NULL,
	`mem_type`	INTEGER NOT NULL,
	`dimension`	INTEGER NOT NULL,
	`indexs`	TEXT,
	`value`	TEXT,
	`read_level`	INTEGER,
	`write_level`	INTEGER,
	`effective_type`	INTEGER,
	`hmi_write_allowed`	INTEGER,
	`prog_write_allowed`	INTEGER,
	`matric_units`	TEXT,
	`imperial_units`	TEXT,
	`comment_zh`	TEXT,
	`comment_en`	TEXT
);

CREATE TABLE `ethernet_ip_io_params_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY,
	`uuid`	TEXT NOT NULL UNIQUE,
	`name`	TEXT NOT NULL,
	`type`	INTEGER NOT NULL,
	`mem_type`	INTEGER NOT NULL,
	`dimension`	INTEGER NOT NULL,
	`indexs`	TEXT,
	`value`	TEXT,
	`read_level`	INTEGER,
	`write_level`	INTEGER,
	`effective_type`	INTEGER,
	`hmi_write_allowed`	INTEGER,
	`prog_write_allowed`	INTEGER,
	`matric_units`	TEXT,
	`imperial_units`	TEXT,
	`comment_zh`	TEXT,
	`comment_en`	TEXT
);

CREATE TABLE `collision_detection_params_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY,
	`uuid`	TEXT NOT NULL UNIQUE,
	`name`	TEXT NOT NULL,
	`type`	INTEGER NOT NULL,
	`mem_type`	INTEGER NOT NULL,
	`dimension`	INTEGER NOT NULL,
	`indexs`	TEXT,
	`value`	TEXT,
	`read_level`	INTEGER,
	`write_level`	INTEGER,
	`effective_type`	INTEGER,
	`hmi_write_allowed`	INTEGER,
	`prog_write_allowed`	INTEGER,
	`matric_units`	TEXT,
	`imperial_units`	TEXT,
	`comment_zh`	TEXT,
	`comment_en`	TEXT
);

CREATE TABLE `force_control_params_t` (
	`id`	INTEGER NOT NULL PRIMARY KEY,
	`uuid`	TEXT NOT NULL UNIQUE,
	`name`	TEXT NOT NULL,
	`type`	INTEGER NOT NULL,
	`mem_type`	INTEGER NOT NULL,
	`dimension`	INTEGER NOT NULL,
	`indexs`	TEXT,
	`value`	TEXT,
	`read_level`	INTEGER,
	`write_level`	INTEGER,
	`effective_type`	INTEGER,
	`hmi_write_allowed`	INTEGER,
	`prog_write_allowed`	INTEGER,
	`matric_units`	TEXT,
	`imperial_units`	TEXT,
	`comment_zh`	TEXT,
	`comment_en`	TEXT
);
