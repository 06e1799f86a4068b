-- Alarms of configuration and data the controller could not read or write: the
-- operator is told, nothing is dropped or reverted silently.
INSERT INTO `log_content_t` (`id`, `level`) VALUES
	('43150', 1),  -- a task's project could not be loaded at start: the task is left out, its row kept;
	               -- argument: task name and project path
	('43151', 2);  -- PERS values could not be written into their module file, which keeps the old ones;
	               -- argument: task and module
