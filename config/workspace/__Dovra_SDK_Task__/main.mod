MODULE main
  // SDK task program: carries out the motion commands of SDK clients. The controller
  // sends each command as CR-terminated lines (kind; for a move the target count and
  // the speed, zone and target lines of 50 groups each; for a tool update one line
  // "destination,source" of tool names) and waits for the kind as the answer. The
  // controller's SDK port is the system variable SDK_SERVER_PORT.
  string kind = ""
  int st = 0
  int count[1]
  int n = 0
  int i = 0
  double speeds[250]
  double zones[100]
  double rob_values[850]
  double joint_values[600]
  robtarget rob[1]
  jointtarget joint[1]
  speed sp[1]
  zone zn[1]
  string tools[2]
  string tool_line = ""
  zone fine = s:{0,0}
PROC main()
  SocketCreate("127.0.0.1", SDK_SERVER_PORT, sdk)
  WHILE (TRUE)
    kind = SocketReadString(86400, sdk, st)
    IF (st == 0)
      IF (kind == "1")
        Home
        SocketSendStringLine("1", sdk)
      ENDIF
      IF (kind == "2" || kind == "3" || kind == "4")
        count = SocketReadInt(1, sdk)
        speeds = SocketReadDouble(250, sdk)
        zones = SocketReadDouble(100, sdk)
        IF (kind == "4")
          joint_values = SocketReadDouble(600, sdk)
        ELSE
          rob_values = SocketReadDouble(850, sdk)
        ENDIF
        n = count[1]
        i = 1
        WHILE (i <= n)
          sp = DoubleToSpeed(speeds, i * 5 - 4, i * 5)
          zn = DoubleToZone(zones, i * 2 - 1, i * 2)
          IF (i == n)
            zn[1] = fine
          ENDIF
          IF (kind == "4")
            joint = DoubleToJntTarget(joint_values, i * 12 - 11, i * 12)
            MoveAbsJ joint[1], sp[1], zn[1], tool0
          ELSE
            rob = DoubleToRobTarget(rob_values, i * 17 - 16, i * 17)
            IF (kind == "2")
              MoveL rob[1], sp[1], zn[1], tool0
            ELSE
              MoveJ rob[1], sp[1], zn[1], tool0
            ENDIF
          ENDIF
          i++
        ENDWHILE
        SocketSendStringLine(kind, sdk)
      ENDIF
      IF (kind == "5")
        tool_line = SocketReadString(sdk)
        tools = StrSplit(tool_line, ",")
        UpdateToolMsg(tools[1], tools[2])
        SocketSendStringLine("5", sdk)
      ENDIF
    ENDIF
  ENDWHILE
EndProc
ENDMODULE
