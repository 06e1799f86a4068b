-- Codes of the robot language statements and built-in functions (the line's error,
-- raised by program execution as an alarm; warnings at level 2).
INSERT INTO `log_content_t` (`id`, `level`) VALUES
	('41001', 1),  -- statement argument without a value
	('41003', 1),  -- write refused: constant or not writable by programs
	('41015', 1),  -- position could not be read
	('41029', 1),  -- home statement: the number of values does not fit the robot
	('41030', 1),  -- function argument of the wrong type
	('41047', 1),  -- statement argument not convertible
	('41049', 1),  -- speed literal: TCP speed out of range
	('41050', 1),  -- speed literal: orientation speed out of range
	('41051', 1),  -- speed literal: linear external-axis speed out of range
	('41052', 1),  -- speed literal: rotary external-axis speed out of range
	('41053', 1),  -- zone literal: distance out of range
	('41054', 1),  -- zone literal: percentage out of range
	('41055', 1),  -- wait time out of range
	('41073', 1),  -- inverse kinematics failed
	('41074', 1),  -- forward kinematics failed
	('41075', 1),  -- relative tool offset failed
	('41088', 1),  -- acceleration setting out of range
	('41090', 1),  -- motion supervision: path collision detection disabled
	('41091', 1),  -- motion supervision: level not an int
	('41092', 1),  -- motion supervision: level out of range
	('41093', 1),  -- argument not a robot target
	('41094', 1),  -- argument not a joint target
	('41126', 1),  -- too many decimals
	('41129', 1),  -- bool array not a multiple of 8 elements
	('41130', 1),  -- decimal value too large
	('41301', 1),  -- ActUnit: argument not a conveyor
	('41302', 1),  -- ActUnit: conveyor did not start
	('41303', 1),  -- DeactUnit: argument not a conveyor
	('41304', 1),  -- DeactUnit: conveyor did not stop or may not be stopped
	('41311', 1),  -- WaitWobj: argument not a work object
	('41312', 1),  -- WaitWobj: work object not on a conveyor
	('41313', 1),  -- WaitWobj: conveyor missing, inactive or stopped
	('41314', 2),  -- WaitWobj: an object is connected already
	('41315', 1),  -- DropWobj: argument not a work object
	('41316', 1),  -- DropWobj: work object not on a conveyor
	('41317', 1),  -- DropWobj: conveyor missing, inactive or stopped
	('41318', 2),  -- DropWobj: no object was connected
	('41321', 1),  -- WobjIdentifier: argument not a work object
	('41322', 1),  -- WobjIdentifier: work object not on a conveyor
	('41323', 1),  -- WobjIdentifier: conveyor missing, inactive or stopped
	('41331', 1),  -- WobjAngle: argument not a work object
	('41332', 1),  -- WobjAngle: work object not on a conveyor
	('41333', 1),  -- WobjAngle: conveyor missing, inactive or stopped
	('41334', 1),  -- WobjAngle: no object connected
	('41402', 1),  -- pose function: argument not a pose
	('41422', 1),  -- bit number or shift count out of range
	('41423', 1),  -- character position out of range
	('41424', 1),  -- StrMap: sets of different length
	('41425', 1),  -- StrToByte: text is no byte
	('41451', 1),  -- home function: index out of range
	('42101', 1),  -- SetDO: not a digital output
	('42102', 1),  -- SetDO: output not bound
	('42103', 1),  -- SetDO: value neither bool nor int
	('42104', 1),  -- SetDO: value refused
	('42105', 2),  -- SetDO: system output left unchanged
	('42106', 1),  -- analog output statement: not an analog output
	('42107', 1),  -- analog output not bound
	('42108', 1),  -- analog output parameter not numeric
	('42109', 1),  -- analog output binding lost
	('42110', 1),  -- bounds not increasing
	('42111', 1),  -- SetGO: not a group output
	('42112', 1),  -- SetGO: output not bound
	('42113', 1),  -- SetGO: value not an int
	('42114', 1),  -- SetGO: value out of range
	('42115', 1),  -- SetGO: value refused
	('42116', 1),  -- sewing: negative speed or travel
	('42117', 1),  -- analog output value out of range
	('42119', 1),  -- OpenRefAO: negative speed
	('42121', 1),  -- PulseDO: pulse length
	('42122', 1),  -- PulseDO: output missing, unbound or a system output
	('42201', 1),  -- trigger motion: trigger data missing or not defined
	('42202', 1),  -- TriggIO: not trigger data
	('42203', 1),  -- TriggIO: distance or time not valid
	('42204', 1),  -- TriggIO: output missing, of another kind, unbound or a system output
	('42205', 1),  -- TriggIO: time above 0.5 s
	('42206', 1),  -- TriggIO: digital output value not a bool
	('42207', 1),  -- TriggIO: group output value out of range
	('42208', 2),  -- trigger motion: a trigger is still pending
	('42211', 1),  -- clock statement: argument not a clock
	('42231', 1),  -- SearchL: signal missing, not a digital input, unbound or a system input
	('42232', 1),  -- SearchL: speed too high for the stop mode
	('43117', 1),  -- CONNECT: not an interrupt variable
	('43118', 1),  -- CONNECT: no trap routine of that name
	('43119', 1),  -- ISignalDI: not a digital input
	('43120', 1),  -- ISignalDI: input not bound
	('43121', 1),  -- ISignalDI: trigger value not valid
	('43122', 1),  -- ISignalDI: not an interrupt variable
	('43123', 1),  -- ISignalDI: interrupt not connected
	('43124', 1),  -- CONNECT: number connected to another trap
	('43125', 1),  -- ISignalDI: number bound to another source
	('43130', 1),  -- ISignalDI: input assigned to a controller function
	('43134', 1),  -- ISignalDI: source bound to another number
	('43143', 1),  -- WaitSyncTask or StartDovraConnect: argument not valid
	('43144', 1),  -- WaitSyncTask: time-out
	('43160', 1),  -- quaternion not of unit length or Euler sequence unknown
	('43207', 1),  -- HexToDec: more than 8 digits
	('43208', 1),  -- EulerToQuaternion: Euler sequence unknown
	('43209', 1),  -- integer out of range
	('43210', 2),  -- value out of range or array of the wrong size (the SDK's range warning; a program's
	               -- conversion error stops the program all the same)
	('43211', 1),  -- MemIn: byte number out of range
	('43212', 1),  -- MemSw: bit number out of range
	('43213', 1),  -- MemOff: bit number out of range
	('43214', 1),  -- MemOn: bit number out of range
	('43215', 1),  -- MemOut: byte number out of range
	('43216', 1),  -- MemOut: value out of range
	('43223', 1),  -- pallet statement: no pallet of that id
	('43224', 1),  -- box area number out of range
	('43225', 1),  -- home record could not be saved
	('43226', 1),  -- robot track setting not available
	('48000', 1),  -- StrToDouble: text is no number
	('48001', 1),  -- StrSplit: empty text
	('48010', 1);  -- HomeSet: value outside the joint limits

-- Force control, serial line and socket statements: each ends its line with the error.
INSERT INTO `log_content_t` (`id`, `level`) VALUES
	('13053', 1),  -- SocketCreate: the name is one of the stored sockets'
	('41077', 1),  -- socket statements: no socket of this name
	('41078', 1),  -- socket send: the socket manager refused the data
	('41079', 1),  -- socket read: not exactly what was asked for
	('41081', 1),  -- SocketCreate: address or suffix too long
	('41082', 1),  -- SocketCreate: kind not allowed by the form
	('41128', 1),  -- socket read: time-out outside 0 to 86400 s
	('41401', 1),  -- force statements: the robot has no running force control
	('41403', 1),  -- FcRefStart: force control not active
	('41404', 1),  -- FcLoadId: no load could be computed
	('41405', 1),  -- FcAct: activation refused (sensor not calibrated)
	('41406', 1),  -- FcCalib: refused while force control is active
	('41407', 1),  -- FcLoadId: identification refused
	('41420', 1),  -- FcAct: tool and work object both or neither held by the robot
	('41421', 1),  -- force end condition: time-out outside 1 to 600 s
	('41426', 1),  -- FcResetBias: refused while force control is active
	('41427', 1),  -- FcSetCalibType: force control is active
	('41428', 1),  -- FcSetCalibType: type neither 1 nor 2
	('41501', 1),  -- SerialOpen: no stored settings of that name
	('41502', 1),  -- SerialOpen: the port could not be opened
	('41503', 1),  -- serial statements: the port is not open
	('41505', 1),  -- serial send failed
	('41506', 1),  -- SerialClose failed
	('41508', 1);  -- SerialOpen: the port is already open
