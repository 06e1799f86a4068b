MODULE main
  // A first program: a joint move to a start posture, then two linear moves of 50 mm,
  // along X and then along Z. The persistent values are written back into this file.
  CONST jointtarget start = j:{0,-20,30,0,45,0}
  speed vslow = v:{20,100,50,10,20}
  zone fine = s:{0,0}
  robtarget here = p:{{0,0,0},{1,0,0,0}}{cfg 0,0,0,0}{EJ 0,0,0,0,0,0}
  PERS robtarget reached = p:{{0,0,0},{1,0,0,0}}{cfg 0,0,0,0}{EJ 0,0,0,0,0,0}
  PERS int runs = 0
PROC main()
  MoveAbsJ start, vslow, fine, tool0
  here = CRobT()
  MoveL Offs(here, 50, 0, 0), vslow, fine, tool0
  MoveL Offs(here, 50, 0, 50), vslow, fine, tool0
  reached = CRobT()
  runs = runs + 1
EndProc
ENDMODULE
