# The controller's own ROS message package robot_types: C++ headers generated with gencpp
# (for the controller) and Python classes with genpy (for the ROS command-line tools the
# tests subscribe with). Debian's message packages ship headers but no .msg files, so the
# few standard definitions the package uses are kept beside it. Debian's generators run
# under Debian's own interpreter, whatever python3 comes first on PATH.
set(VARNOS_PYTHON /usr/bin/python3)
set(ROBOT_TYPES_DIR ${PROJECT_SOURCE_DIR}/src/robot_types)
set(ROBOT_TYPES_SEARCH
  -Irobot_types:${ROBOT_TYPES_DIR}/msg
  -Istd_msgs:${ROBOT_TYPES_DIR}/std/std_msgs
  -Igeometry_msgs:${ROBOT_TYPES_DIR}/std/geometry_msgs)
file(GLOB ROBOT_TYPES_MSGS CONFIGURE_DEPENDS ${ROBOT_TYPES_DIR}/msg/*.msg)
file(GLOB_RECURSE ROBOT_TYPES_STD CONFIGURE_DEPENDS ${ROBOT_TYPES_DIR}/std/*.msg)

set(ROBOT_TYPES_CPP_DIR ${CMAKE_BINARY_DIR}/generated/ros)
set(ROBOT_TYPES_PY_DIR ${CMAKE_BINARY_DIR}/generated/python)
set(robot_types_headers)
set(robot_types_py)
foreach(msg ${ROBOT_TYPES_MSGS})
  get_filename_component(type ${msg} NAME_WE)
  set(header ${ROBOT_TYPES_CPP_DIR}/robot_types/${type}.h)
  # A type's header depends on every definition it may nest.
  add_custom_command(OUTPUT ${header}
    COMMAND ${VARNOS_PYTHON} /usr/lib/gencpp/gen_cpp.py ${msg} ${ROBOT_TYPES_SEARCH}
            -p robot_types -o ${ROBOT_TYPES_CPP_DIR}/robot_types -e /usr/share/gencpp
    DEPENDS ${ROBOT_TYPES_MSGS} ${ROBOT_TYPES_STD}
    COMMENT "Generating robot_types/${type}.h" VERBATIM)
  list(APPEND robot_types_headers ${header})
  list(APPEND robot_types_py ${ROBOT_TYPES_PY_DIR}/robot_types/msg/_${type}.py)
endforeach()
add_custom_command(OUTPUT ${robot_types_py} ${ROBOT_TYPES_PY_DIR}/robot_types/__init__.py
  COMMAND ${VARNOS_PYTHON} /usr/lib/genpy/genmsg_py.py ${ROBOT_TYPES_SEARCH} -p robot_types
          -o ${ROBOT_TYPES_PY_DIR}/robot_types/msg ${ROBOT_TYPES_MSGS}
  COMMAND ${VARNOS_PYTHON} /usr/lib/genpy/genmsg_py.py --initpy -p robot_types
          -o ${ROBOT_TYPES_PY_DIR}/robot_types/msg
  COMMAND ${CMAKE_COMMAND} -E touch ${ROBOT_TYPES_PY_DIR}/robot_types/__init__.py
  DEPENDS ${ROBOT_TYPES_MSGS} ${ROBOT_TYPES_STD}
  COMMENT "Generating the robot_types Python classes" VERBATIM)
add_custom_target(robot_types_messages DEPENDS ${robot_types_headers})
add_custom_target(robot_types_python ALL DEPENDS ${robot_types_py})
