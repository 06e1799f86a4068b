-- Alarm codes and system variables of the user sockets (the sockets robot programs make
-- and the stored socket with its text command mode). "13016" (connected) and "13017" (not
-- created) are shared with the camera links and stand in conveyor.sql.
INSERT INTO `log_content_t` (`id`, `level`) VALUES
	('13025', 3),  -- user client closed; argument: name
	('13026', 2),  -- user client link broken or unframable; argument: name, link
	('13032', 1),  -- stored socket: the name is registered already; argument: name
	('13033', 3),  -- user server created; argument: name
	('13034', 2),  -- a server could not listen; argument: name (user server), or server and port
	('13035', 3),  -- user server accepted a peer; argument: link
	('13036', 3),  -- user server closed; argument: name
	('13038', 3),  -- user server link broken or unframable; argument: link
	('13049', 2),  -- stored client on a reserved port and address; argument: name
	('13050', 2),  -- stored server not created after its retries; argument: name
	('13051', 1),  -- stored server port reserved or in use; argument: port
	('13054', 1);  -- stored client address not valid; argument: name

-- The stored socket (set from the teach pendant). Its reconnection switch keeps the row
-- that start-up adds to older databases.
INSERT INTO `global_variables_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(121, '6c0f3d52-58b1-4c1e-9a7e-d00000000121', 'SOCKET_NAME', 4, 0, 0, '', '[ "" ]
', 0, 0, 0, -1, 0, '', '', '外部通信套接字名称', 'Name of the stored socket'),
	(122, '6c0f3d52-58b1-4c1e-9a7e-d00000000122', 'SOCKET_IP', 4, 0, 0, '', '[ "" ]
', 0, 0, 0, -1, 0, '', '', '外部通信地址', 'Peer address of the stored client'),
	(123, '6c0f3d52-58b1-4c1e-9a7e-d00000000123', 'SOCKET_PORT', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, 0, '', '', '外部通信端口', 'Peer port of the stored client, listening port of the stored server'),
	(124, '6c0f3d52-58b1-4c1e-9a7e-d00000000124', 'SOCKET_TYPE', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, 0, '', '', '外部通信类型', 'Kind of the stored socket: 1 client, 2 server'),
	(125, '6c0f3d52-58b1-4c1e-9a7e-d00000000125', 'SOCKET_SUFFIX', 4, 0, 0, '', '[ "\\r" ]
', 0, 0, 0, -1, 0, '', '', '外部通信结束符', 'Message suffix of the stored socket, escape words allowed'),
	(127, 'c80dbb2e-2f5d-467e-917c-d4f3d1e397ed', 'SOCKET_RECONNECT_ENABLE', 3, 0, 0, '', '[ false ]', 0, 0, 0,
	-1, 0, '', '', '是否开启外部通信重连', '');
