-- Codes of the robot language's expressions, declarations, program flow and module
-- checks: the line's (or the project's) error, raised by program execution as an alarm
-- that stops the program.
INSERT INTO `log_content_t` (`id`, `level`) VALUES
	('41002', 1),  -- assignment: the left side is not a variable
	('41004', 1),  -- assignment +=: refused
	('41005', 1),  -- assignment -=: refused
	('41006', 1),  -- assignment *=: refused
	('41007', 1),  -- assignment /=: refused
	('41008', 1),  -- assignment %=: refused
	('41010', 1),  -- initializer list: members of different sizes
	('41011', 1),  -- initializer list: members of types that do not mix
	('41012', 1),  -- name without a value
	('41013', 1),  -- name of an unknown kind
	('41014', 1),  -- literal or parenthesised expression without a value
	('41016', 1),  -- expression could not be evaluated again
	('41017', 1),  -- array index refused
	('41018', 1),  -- member access refused
	('41019', 1),  -- built-in function call refused
	('41020', 1),  -- ++ on a value that is not a variable
	('41021', 1),  -- -- on a value that is not a variable
	('41022', 1),  -- ++ refused by the value's type
	('41023', 1),  -- -- refused by the value's type
	('41024', 1),  -- index of a value that is not an array
	('41025', 1),  -- array index beyond the array
	('41027', 1),  -- member of a type without members
	('41028', 1),  -- no member of that name
	('41031', 1),  -- tan: argument at an odd multiple of pi/2
	('41032', 1),  -- cot: argument at a multiple of pi
	('41033', 1),  -- ln: argument below 0
	('41034', 1),  -- log10: argument 0 or below
	('41035', 1),  -- sqrt: argument below 0
	('41038', 1),  -- unary +: operand refused
	('41039', 1),  -- unary -: operand refused
	('41040', 1),  -- ~: operand refused
	('41041', 1),  -- !: operand refused
	('41042', 1),  -- !: operand not convertible to bool
	('41043', 1),  -- dot product refused
	('41044', 1),  -- cross product refused
	('41045', 1),  -- two-operand operation refused
	('41046', 1),  -- addition refused
	('41060', 1),  -- declaration: initial value does not fit
	('41061', 1),  -- declaration: the variable could not be made
	('41062', 1),  -- value not convertible to int
	('41063', 1),  -- declaration: array dimension refused
	('41064', 1),  -- ENDIF without IF
	('41065', 1),  -- ENDIF of an IF of another module
	('41066', 1),  -- WHILE without a condition
	('41067', 1),  -- ENDWHILE without WHILE
	('41068', 1),  -- ENDWHILE: the WHILE line could not be reached again
	('41069', 1),  -- Continue outside a WHILE
	('41072', 1),  -- illegal token
	('41095', 1),  -- asin or acos: argument outside -1 to 1
	('41127', 1),  -- socket read in a single step: nothing received
	('41452', 1),  -- SocketSendByte: value above 255
	('41504', 1),  -- serial read failed
	('41507', 1),  -- serial read: time-out 0
	('41513', 1),  -- SerialReadString: count outside 1 to 1000
	('41514', 1),  -- SerialReadByte: count outside 1 to 1000
	('41515', 1),  -- SerialReadBit: count outside 1 to 1000
	('13052', 1),  -- SocketCreate: the server socket could not be made
	('43100', 1),  -- module check failed without a detail
	('43101', 1),  -- module check: While end with no While open
	('43102', 1),  -- module check: Else with no If open
	('43103', 1),  -- module check: If end with no If open
	('43104', 1),  -- module check: Break or Continue with no While open
	('43105', 1),  -- module check: routine or module end with an If open
	('43106', 1),  -- module check: routine or module end with a While open
	('43107', 1),  -- module check: the module is empty
	('43108', 1),  -- module check: no module header, or a line that fits nothing
	('43109', 1),  -- module check: a second module header
	('43110', 1),  -- module check: PROC header inside a routine
	('43111', 1),  -- module check: PROC end with no PROC open
	('43112', 1),  -- module check: the lines end before the module end
	('43113', 1),  -- module check: module end inside a routine
	('43114', 1),  -- module check: routine or label name taken
	('43115', 1),  -- module check: TRAP header inside a routine
	('43116', 1),  -- module check: TRAP end with no TRAP open
	('43128', 1),  -- routine call of a trap routine
	('43140', 1),  -- PERS variable declared with another type or shape by another module
	('43146', 1),  -- PERS tasks variable declared with other tasks by another module
	('43201', 1),  -- triggdata or clock declared other than VAR
	('43202', 1),  -- declaration in a running routine: PERS or not local
	('43203', 1),  -- declaration: name already used
	('43204', 1),  -- declaration: no table for its scope
	('43205', 1),  -- routine call: no routine of that name
	('43206', 1),  -- routine call refused
	('43217', 1),  -- SocketReadInt: count outside 1 to 16000
	('43218', 1),  -- SocketReadDouble: count outside 1 to 8000
	('43219', 1),  -- SocketReadBit: count outside 1 to 1000
	('43220', 1),  -- SocketReadByte: count outside 1 to 1000
	('48002', 1);  -- declaration: initial value of a string array does not fit
