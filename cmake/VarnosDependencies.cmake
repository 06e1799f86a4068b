# Every library the controller uses, from Debian's packages (scripts/setup installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS thread filesystem regex program_options date_time wave system)
find_package(Eigen3 REQUIRED NO_MODULE)
find_package(orocos_kdl REQUIRED)
find_package(glog REQUIRED)
find_package(GSL REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

pkg_check_modules(SQLCIPHER REQUIRED IMPORTED_TARGET sqlcipher)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
pkg_check_modules(CMINPACK REQUIRED IMPORTED_TARGET cminpack)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(TCMALLOC REQUIRED IMPORTED_TARGET libtcmalloc)
pkg_check_modules(MODBUS REQUIRED IMPORTED_TARGET libmodbus)
pkg_check_modules(SERIALPORT REQUIRED IMPORTED_TARGET libserialport)
pkg_check_modules(ROSCPP REQUIRED IMPORTED_TARGET roscpp rostime roscpp_serialization)
pkg_check_modules(EIGEN_CONVERSIONS REQUIRED IMPORTED_TARGET eigen_conversions)

# The database is SQLCipher: its key calls exist only with the codec switched on.
target_compile_definitions(PkgConfig::SQLCIPHER INTERFACE SQLITE_HAS_CODEC)

# orocos_kdl's config gives variables, not a target.
if(NOT TARGET orocos-kdl::orocos-kdl)
  add_library(orocos-kdl::orocos-kdl INTERFACE IMPORTED)
  target_include_directories(orocos-kdl::orocos-kdl INTERFACE ${orocos_kdl_INCLUDE_DIRS})
  target_link_libraries(orocos-kdl::orocos-kdl INTERFACE ${orocos_kdl_LIBRARIES})
endif()
