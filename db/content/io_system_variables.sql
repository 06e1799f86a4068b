-- Default system variables of the analog I/O board and the Modbus TCP link, in the form
-- a save writes them (JSON arrays, one element per value element).
INSERT INTO `global_variables_t` (`id`, `uuid`, `name`, `type`, `mem_type`, `dimension`, `indexs`, `value`,
	`read_level`, `write_level`, `effective_type`, `hmi_write_allowed`, `prog_write_allowed`,
	`matric_units`, `imperial_units`, `comment_zh`, `comment_en`) VALUES
	(201, '6c0f3d52-58b1-4c1e-9a7e-b00000000201', 'ANALOG_IO_ENABLE', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', '模拟量IO使能', 'Analog I/O board enabled'),
	(202, '6c0f3d52-58b1-4c1e-9a7e-b00000000202', 'ANALOG_INPUT_CHANNEL_NUM', 1, 0, 0, '', '[ 4 ]
', 0, 0, 0, -1, -1, '', '', '模拟量输入通道数', 'Analog input channels (0 to 16)'),
	(203, '6c0f3d52-58b1-4c1e-9a7e-b00000000203', 'ANALOG_OUTPUT_CHANNEL_NUM', 1, 0, 0, '', '[ 4 ]
', 0, 0, 0, -1, -1, '', '', '模拟量输出通道数', 'Analog output channels (0 to 16)'),
	(204, '6c0f3d52-58b1-4c1e-9a7e-b00000000204', 'ANALOG_BOARD_TYPE', 1, 0, 0, '', '[ 0 ]
', 0, 0, 0, -1, -1, '', '', '模拟量板类型', 'Analog board type'),
	(205, '6c0f3d52-58b1-4c1e-9a7e-b00000000205', 'MODBUS_INFO_PORT', 1, 0, 0, '', '[ 502 ]
', 0, 0, 0, -1, -1, '', '', 'Modbus端口', 'Modbus TCP port'),
	(206, '6c0f3d52-58b1-4c1e-9a7e-b00000000206', 'MODBUS_INFO_SLAVEID', 1, 0, 0, '', '[ 1 ]
', 0, 0, 0, -1, -1, '', '', 'Modbus从站号', 'Modbus slave id'),
	(207, '6c0f3d52-58b1-4c1e-9a7e-b00000000207', 'MODBUS_INFO_COIL', 1, 0, 0, '', '[ 64 ]
', 0, 0, 0, -1, -1, '', '', 'Modbus线圈数', 'Number of coils (0 to 64)'),
	(208, '6c0f3d52-58b1-4c1e-9a7e-b00000000208', 'MODBUS_INFO_INPUTSTATUS', 1, 0, 0, '', '[ 64 ]
', 0, 0, 0, -1, -1, '', '', 'Modbus离散输入数', 'Number of discrete inputs (0 to 64)'),
	(209, '6c0f3d52-58b1-4c1e-9a7e-b00000000209', 'MODBUS_INFO_KEEPREGISTER', 1, 0, 0, '', '[ 8 ]
', 0, 0, 0, -1, -1, '', '', 'Modbus保持寄存器数', 'Number of holding registers (0 to 8)'),
	(210, '6c0f3d52-58b1-4c1e-9a7e-b00000000210', 'MODBUS_INFO_INPUTREGISTER', 1, 0, 0, '', '[ 8 ]
', 0, 0, 0, -1, -1, '', '', 'Modbus输入寄存器数', 'Number of input registers (0 to 8)'),
	(211, '6c0f3d52-58b1-4c1e-9a7e-b00000000211', 'MODBUS_INFO_IP', 4, 0, 0, '', '[ "192.168.1.100" ]
', 0, 0, 0, -1, -1, '', '', 'Modbus IP地址', 'IP address of the slave, or of this slave'),
	(212, '6c0f3d52-58b1-4c1e-9a7e-b00000000212', 'MODBUS_INFO_ENABLE', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', 'Modbus使能', 'Modbus TCP enabled'),
	(213, '6c0f3d52-58b1-4c1e-9a7e-b00000000213', 'MODBUS_INFO_MASTER', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', 'Modbus主站', 'Role: true master, false slave'),
	(214, '6c0f3d52-58b1-4c1e-9a7e-b00000000214', 'MODBUS_INFO_AUTOCON', 3, 0, 0, '', '[ false ]
', 0, 0, 0, -1, -1, '', '', 'Modbus自动连接', 'Connect automatically at start');
