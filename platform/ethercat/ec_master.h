// C API of the EtherCAT master, instance 0 only. The master is simulated: it reads the
// network description ("ENI" XML) given to emConfigureMaster, lays out the process
// images as the description says and serves the slaves it lists as virtual devices
// (ec_sim.h): CiA 402 drives, safety PLC boards, I/O boards, analog boards, encoders,
// force sensors and gateways. Timing follows a real bus: outputs written by the
// application in cycle k are sent by job 2 of cycle k+1, and what the slaves answer is
// taken into the input image by job 1 of cycle k+2.
//
// Its network adapter is the host's first Ethernet interface unless a test sets another.
#ifndef VARNOS_PLATFORM_ETHERCAT_EC_MASTER_H
#define VARNOS_PLATFORM_ETHERCAT_EC_MASTER_H

#include <cstdarg>
#include <cstdint>

typedef uint8_t EC_T_BYTE;
typedef uint16_t EC_T_WORD;
typedef uint32_t EC_T_DWORD;
typedef uint64_t EC_T_UINT64;
typedef int32_t EC_T_INT;
typedef uint32_t EC_T_BOOL;
typedef char EC_T_CHAR;
typedef void EC_T_VOID;

constexpr EC_T_BOOL EC_FALSE = 0;
constexpr EC_T_BOOL EC_TRUE = 1;

typedef struct _ETHERNET_ADDRESS {
  EC_T_BYTE b[6];
} ETHERNET_ADDRESS;

// Results of the master's calls: 0, or a code of the 0x9811xxxx range.
constexpr EC_T_DWORD EC_E_NOERROR = 0;
constexpr EC_T_DWORD EC_E_ERROR = 0x98110000;              // unspecified failure
constexpr EC_T_DWORD EC_E_NOTSUPPORTED = 0x98110001;       // request not supported
constexpr EC_T_DWORD EC_E_INVALIDINDEX = 0x98110002;       // SDO object does not exist
constexpr EC_T_DWORD EC_E_INVALIDSIZE = 0x98110005;        // SDO size does not match the object
constexpr EC_T_DWORD EC_E_NOMEMORY = 0x9811000A;           // no memory / queue full
constexpr EC_T_DWORD EC_E_INVALIDSTATE = 0x9811000E;       // not allowed in the current state
constexpr EC_T_DWORD EC_E_TIMEOUT = 0x98110010;            // state not reached in time
constexpr EC_T_DWORD EC_E_FEATURE_DISABLED = 0x9811001C;   // e.g. DCM mode not prepared in the description
constexpr EC_T_DWORD EC_E_SLAVE_ERROR = 0x98110021;        // slave refused (SDO abort)
constexpr EC_T_DWORD EC_E_LINK_DISCONNECTED = 0x9811002D;  // link down
constexpr EC_T_DWORD EC_E_INVALIDPARM = 0x98110030;        // null pointer or an instance other than 0
constexpr EC_T_DWORD EC_E_NOTFOUND = 0x98110031;           // no such slave, file or adapter
constexpr EC_T_DWORD EC_E_CFGFILENOTFOUND = 0x98110032;    // network description unreadable
constexpr EC_T_DWORD EC_E_NOTREADY = 0x98110033;           // master not initialised / configured

// Master and slave states.
enum EC_T_STATE : EC_T_DWORD {
  eEcatState_UNKNOWN = 0,
  eEcatState_INIT = 1,
  eEcatState_PREOP = 2,
  eEcatState_BOOTSTRAP = 3,
  eEcatState_SAFEOP = 4,
  eEcatState_OP = 8,
};

// Configuration kinds of emConfigureMaster.
enum _EC_T_CNF_TYPE : EC_T_DWORD {
  eCnfType_Unknown = 0,
  eCnfType_Filename = 1,
  eCnfType_Data = 2,
};
typedef _EC_T_CNF_TYPE EC_T_CNF_TYPE;

// Distributed-clock master synchronisation modes.
enum _EC_T_DCM_MODE : EC_T_DWORD {
  eDcmMode_Off = 0,
  eDcmMode_BusShift = 1,
  eDcmMode_MasterShift = 2,
  eDcmMode_LinkLayerRefClock = 3,
  eDcmMode_MasterRefClock = 4,
};
typedef _EC_T_DCM_MODE EC_T_DCM_MODE;

// Cyclic jobs of emExecJob.
enum EC_T_USER_JOB : EC_T_DWORD {
  eUsrJob_Undefined = 0,
  eUsrJob_ProcessAllRxFrames = 1,
  eUsrJob_SendAllCycFrames = 2,
  eUsrJob_MasterTimer = 4,
  eUsrJob_SendAcycFrames = 6,
};

typedef struct _EC_T_USER_JOB_PARMS {
  // Job 1: set when every frame sent in the previous cycle came back and was processed.
  EC_T_BOOL bAllCycFramesProcessed;
  EC_T_DWORD adwReserved[3];
} EC_T_USER_JOB_PARMS;

// Link layer: the generic head of every driver's parameter record.
constexpr EC_T_DWORD EC_LINK_PARMS_SIGNATURE_I8254X = 0xBA12CA31;
constexpr EC_T_DWORD EC_LINK_PARMS_SIGNATURE_RTL8169 = 0xBA12CA51;
enum EC_T_LINKMODE : EC_T_DWORD { EcLinkMode_UNDEFINED = 0, EcLinkMode_INTERRUPT = 1, EcLinkMode_POLLING = 2 };
constexpr EC_T_DWORD EC_MAX_DRIVER_IDENT_LEN = 40;
typedef struct _EC_T_LINK_PARMS {
  EC_T_DWORD dwSignature;
  EC_T_DWORD dwSize;
  EC_T_CHAR szDriverIdent[EC_MAX_DRIVER_IDENT_LEN];
  EC_T_DWORD dwInstance;
  EC_T_DWORD eLinkMode;
  EC_T_DWORD dwIstPriority;
} EC_T_LINK_PARMS;
typedef struct _EC_T_LINK_PARMS_I8254X {
  EC_T_LINK_PARMS linkParms;
  EC_T_DWORD adwDriverSpecific[5];
} EC_T_LINK_PARMS_I8254X;
typedef struct _EC_T_LINK_PARMS_RTL8169 {
  EC_T_LINK_PARMS linkParms;
  EC_T_DWORD dwDriverSpecific;
} EC_T_LINK_PARMS_RTL8169;
static_assert(sizeof(EC_T_LINK_PARMS_I8254X) == 80, "Intel link-layer record is 80 bytes");
static_assert(sizeof(EC_T_LINK_PARMS_RTL8169) == 64, "Realtek link-layer record is 64 bytes");

// The kit's log callback: a printf format and its arguments.
typedef EC_T_DWORD (*EC_PF_LOGMSGHK)(const EC_T_CHAR* szFormat, va_list vaArgs);

constexpr EC_T_DWORD EC_INIT_MASTER_PARMS_SIGNATURE = 0xAEC27209;
typedef struct _EC_T_INIT_MASTER_PARMS {
  EC_T_DWORD dwSignature;
  EC_T_DWORD dwSize;
  EC_T_DWORD dwReserved;
  EC_T_LINK_PARMS* pLinkParms;
  EC_T_LINK_PARMS* pLinkParmsRed;
  EC_T_DWORD dwBusCycleTimeUsec;
  EC_T_DWORD dwMaxBusSlaves;
  EC_T_DWORD dwMaxQueuedEthFrames;
  EC_T_DWORD dwAdditionalEoEEndpoints;
  EC_T_DWORD dwMaxSlaveCmdPerFrame;
  EC_T_DWORD dwMaxSentQueuedFramesPerCycle;
  EC_T_DWORD dwReserved2;
  EC_T_DWORD dwEcatCmdMaxRetries;
  EC_T_DWORD dwReserved3;
  EC_T_DWORD dwEcatCmdTimeout;
  EC_T_DWORD dwEoETimeout;
  EC_T_DWORD dwLogLevel;
  EC_PF_LOGMSGHK pfLogMsgCallBack;
} EC_T_INIT_MASTER_PARMS;

typedef struct _EC_T_DC_CONFIGURE {
  EC_T_DWORD dwClntId;
  EC_T_DWORD dwTimeout;  // ms
  EC_T_DWORD dwDevLimit;
  EC_T_DWORD dwSettleTime;  // ms
  EC_T_DWORD dwTotalBurstLength;
  EC_T_DWORD dwBurstBulk;
  EC_T_DWORD adwReserved[6];
} EC_T_DC_CONFIGURE;
static_assert(sizeof(EC_T_DC_CONFIGURE) == 48, "DC record is 48 bytes");

typedef struct _EC_T_DCM_CONFIG_BUSSHIFT {
  EC_T_INT nCtlSetVal;  // ns
  EC_T_INT nCtlGain;
  EC_T_INT nCtlDriftErrorGain;
  EC_T_INT nMaxValidVal;
  EC_T_BOOL bLogEnabled;
  EC_T_DWORD dwInSyncLimit;  // ns
  EC_T_DWORD adwReserved[11];
} EC_T_DCM_CONFIG_BUSSHIFT;
typedef struct _EC_T_DCM_CONFIG_MASTERREFCLOCK {
  EC_T_INT nCtlSetVal;
  EC_T_BOOL bLogEnabled;
  EC_T_DWORD adwReserved[15];
} EC_T_DCM_CONFIG_MASTERREFCLOCK;
typedef struct _EC_T_DCM_CONFIG {
  EC_T_DWORD eMode;  // EC_T_DCM_MODE
  union {
    EC_T_DCM_CONFIG_BUSSHIFT BusShift;
    EC_T_DCM_CONFIG_MASTERREFCLOCK MasterRefClock;
  } u;
} EC_T_DCM_CONFIG;
static_assert(sizeof(EC_T_DCM_CONFIG) == 72, "DCM record is 72 bytes");

// Notifications. The codes 0x80000..0x8FFFF belong to the remote-access server.
constexpr EC_T_DWORD EC_NOTIFY_GENERIC = 0x00000000;
constexpr EC_T_DWORD EC_NOTIFY_STATECHANGED = EC_NOTIFY_GENERIC | 1;
constexpr EC_T_DWORD EC_NOTIFY_ALL_DEVICES_OPERATIONAL = EC_NOTIFY_GENERIC | 0x0B;
constexpr EC_T_DWORD EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL = EC_NOTIFY_GENERIC | 0x0C;
constexpr EC_T_DWORD EC_NOTIFY_FRAME_RESPONSE_ERROR = EC_NOTIFY_GENERIC | 0x10;
constexpr EC_T_DWORD EC_NOTIFY_SLAVE_STATECHANGED = EC_NOTIFY_GENERIC | 0x21;
constexpr EC_T_DWORD EC_NOTIFY_SB_STATUS = EC_NOTIFY_GENERIC | 0x30;
constexpr EC_T_DWORD ATEMRAS_NOTIFY_GENERIC = 0x00080000;

typedef struct _EC_T_STATECHANGE {
  EC_T_STATE oldState;
  EC_T_STATE newState;
} EC_T_STATECHANGE;

typedef struct _EC_T_NOTIFYPARMS {
  EC_T_VOID* pCallerData;
  EC_T_BYTE* pbyInBuf;
  EC_T_DWORD dwInBufSize;
  EC_T_BYTE* pbyOutBuf;
  EC_T_DWORD dwOutBufSize;
  EC_T_DWORD* pdwNumOutData;
} EC_T_NOTIFYPARMS;

typedef EC_T_DWORD (*EC_PF_NOTIFY)(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms);

typedef struct _EC_T_REGISTERRESULTS {
  EC_T_DWORD dwClntId;
  EC_T_BYTE* pbyPDIn;
  EC_T_DWORD dwPDInSize;
  EC_T_BYTE* pbyPDOut;
  EC_T_DWORD dwPDOutSize;
} EC_T_REGISTERRESULTS;

// Configured slave (from the network description). Offsets and sizes are in bits from
// the start of the process image; an area the slave lacks has offset and size 0.
constexpr EC_T_DWORD MAX_STD_STRLEN = 80;
typedef struct _EC_T_CFG_SLAVE_INFO {
  EC_T_DWORD dwSlaveId;
  EC_T_CHAR abyDeviceName[MAX_STD_STRLEN];
  EC_T_DWORD dwVendorId;
  EC_T_DWORD dwProductCode;
  EC_T_DWORD dwRevisionNumber;
  EC_T_DWORD dwSerialNumber;
  EC_T_WORD wStationAddress;
  EC_T_WORD wAutoIncAddress;
  EC_T_DWORD dwPdOffsIn;
  EC_T_DWORD dwPdSizeIn;
  EC_T_DWORD dwPdOffsOut;
  EC_T_DWORD dwPdSizeOut;
  EC_T_DWORD dwPdOffsIn2;
  EC_T_DWORD dwPdSizeIn2;
  EC_T_DWORD dwPdOffsOut2;
  EC_T_DWORD dwPdSizeOut2;
  EC_T_BOOL bDcSupport;
  EC_T_DWORD dwDcCycleTime0;  // ns
} EC_T_CFG_SLAVE_INFO;

// Slave found on the bus.
typedef struct _EC_T_BUS_SLAVE_INFO {
  EC_T_DWORD dwSlaveId;
  EC_T_WORD wStationAddress;
  EC_T_WORD wAutoIncAddress;
  EC_T_DWORD dwVendorId;
  EC_T_DWORD dwProductCode;
  EC_T_DWORD dwRevisionNumber;
  EC_T_DWORD dwSerialNumber;
} EC_T_BUS_SLAVE_INFO;

// emIoControl requests.
constexpr EC_T_DWORD EC_IOCTL_SB_RESTART = 0x00A00001;  // bus scan (waits for its end)
constexpr EC_T_DWORD EC_IOCTL_SB_STATUS_GET = 0x00A00002;
typedef struct _EC_T_IOCTLPARMS {
  EC_T_BYTE* pbyInBuf;
  EC_T_DWORD dwInBufSize;
  EC_T_BYTE* pbyOutBuf;
  EC_T_DWORD dwOutBufSize;
  EC_T_DWORD* pdwNumOutData;
} EC_T_IOCTLPARMS;
typedef struct _EC_T_SB_STATUS_NTFY_DESC {
  EC_T_DWORD dwResultCode;
  EC_T_DWORD dwSlaveCount;
} EC_T_SB_STATUS_NTFY_DESC;

// Remote-access diagnosis server.
typedef EC_T_DWORD (*ATEMRAS_PF_NOTIFY)(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms);
typedef struct _ATEMRAS_T_SRVPARMS {
  EC_T_DWORD dwSignature;
  EC_T_DWORD dwSize;
  EC_T_BYTE abyIpAddr[4];  // 0.0.0.0: any address
  EC_T_WORD wPort;
  EC_T_DWORD dwCycleTime;
  EC_T_DWORD dwWDTOLimit;
  EC_T_DWORD dwReConTOLimit;
  EC_T_DWORD dwMasterPrio;
  EC_T_DWORD dwClientPrio;
  EC_T_DWORD dwConcNotifyAmount;
  EC_T_DWORD dwMbxNotifyAmount;
  EC_T_DWORD dwMbxUsrNotifySize;
  EC_T_VOID* pvNotifCtxt;
  ATEMRAS_PF_NOTIFY pfNotification;
  EC_T_DWORD dwCycErrInterval;
} ATEMRAS_T_SRVPARMS;

// Timing measurement (the kit's "perf meas" family): per measurement the last, minimum,
// maximum and average duration between Start and End.
constexpr EC_T_DWORD EC_MAX_PERF_MEAS_NAME = 24;
typedef struct _EC_T_PERF_MEAS_ENTRY {
  EC_T_UINT64 qwStartNs;
  EC_T_UINT64 qwLastNs;
  EC_T_UINT64 qwMinNs;
  EC_T_UINT64 qwMaxNs;
  EC_T_UINT64 qwSumNs;
  EC_T_UINT64 qwCount;
  EC_T_CHAR szName[EC_MAX_PERF_MEAS_NAME];
} EC_T_PERF_MEAS_ENTRY;
typedef struct _EC_T_TSC_MEAS_DESC {
  EC_T_PERF_MEAS_ENTRY* aEntries;
  EC_T_DWORD dwNumEntries;
  EC_T_BOOL bEnabled;
} EC_T_TSC_MEAS_DESC;
typedef EC_T_VOID (*EC_PF_PERF_MSG)(const EC_T_CHAR* szText);

// Bit access to a process image: bit k of a value (least significant first) is image bit
// offset + k; image bit j is bit j % 8 of byte j / 8. Up to 32 bits at a time; bits of the
// image outside the value stay as they are.
EC_T_DWORD ecatGetBits(const EC_T_BYTE* image, EC_T_DWORD bit_offset, EC_T_DWORD bits);
EC_T_VOID ecatSetBits(EC_T_BYTE* image, EC_T_DWORD bit_offset, EC_T_DWORD bits, EC_T_DWORD value);

// Master life cycle and configuration.
EC_T_DWORD emInitMaster(EC_T_DWORD instance, EC_T_INIT_MASTER_PARMS* parms);
EC_T_DWORD emDeinitMaster(EC_T_DWORD instance);
EC_T_DWORD emConfigureMaster(EC_T_DWORD instance, EC_T_CNF_TYPE type, EC_T_BYTE* data, EC_T_DWORD length);
EC_T_DWORD emDcConfigure(EC_T_DWORD instance, EC_T_DC_CONFIGURE* config);
EC_T_DWORD emDcmConfigure(EC_T_DWORD instance, EC_T_DCM_CONFIG* config, EC_T_DWORD in_sync_timeout_ms);
EC_T_DWORD emDcmGetLog(EC_T_DWORD instance, EC_T_CHAR** log);
EC_T_DWORD emRegisterClient(EC_T_DWORD instance, EC_PF_NOTIFY notify, EC_T_VOID* caller_data,
                            EC_T_REGISTERRESULTS* results);
EC_T_DWORD emUnregisterClient(EC_T_DWORD instance, EC_T_DWORD client_id);
EC_T_DWORD emIoControl(EC_T_DWORD instance, EC_T_DWORD code, EC_T_IOCTLPARMS* parms);

// States and cycle.
EC_T_DWORD emSetMasterState(EC_T_DWORD instance, EC_T_DWORD timeout_ms, EC_T_STATE state);
EC_T_STATE emGetMasterState(EC_T_DWORD instance);
EC_T_DWORD emExecJob(EC_T_DWORD instance, EC_T_USER_JOB job, EC_T_USER_JOB_PARMS* parms);
EC_T_BYTE* emGetProcessImageInputPtr(EC_T_DWORD instance);
EC_T_BYTE* emGetProcessImageOutputPtr(EC_T_DWORD instance);

// Slaves.
EC_T_DWORD emGetNumConfiguredSlaves(EC_T_DWORD instance);
EC_T_DWORD emGetNumConnectedSlaves(EC_T_DWORD instance);
EC_T_DWORD emGetCfgSlaveInfo(EC_T_DWORD instance, EC_T_BOOL station_address, EC_T_WORD address,
                             EC_T_CFG_SLAVE_INFO* info);
EC_T_DWORD emGetBusSlaveInfo(EC_T_DWORD instance, EC_T_BOOL station_address, EC_T_WORD address,
                             EC_T_BUS_SLAVE_INFO* info);
EC_T_DWORD emCoeSdoUpload(EC_T_DWORD instance, EC_T_DWORD slave_id, EC_T_WORD index, EC_T_BYTE sub_index,
                          EC_T_BYTE* data, EC_T_DWORD size, EC_T_DWORD* out_size, EC_T_DWORD timeout_ms,
                          EC_T_DWORD flags);
EC_T_DWORD emCoeSdoDownload(EC_T_DWORD instance, EC_T_DWORD slave_id, EC_T_WORD index, EC_T_BYTE sub_index,
                            EC_T_BYTE* data, EC_T_DWORD size, EC_T_DWORD timeout_ms, EC_T_DWORD flags);

// MAC address of the network adapter the master sends from.
EC_T_DWORD emGetSrcMacAddress(EC_T_DWORD instance, ETHERNET_ADDRESS* mac);

// Remote-access diagnosis server.
EC_T_DWORD emRasSrvStart(ATEMRAS_T_SRVPARMS* parms, EC_T_VOID** handle);
EC_T_DWORD emRasSrvStop(EC_T_VOID* handle, EC_T_DWORD timeout_ms);

// Texts of result and notification codes (never null).
const EC_T_CHAR* ecatGetText(EC_T_DWORD code);
const EC_T_CHAR* ecatGetNotifyText(EC_T_DWORD code);

// Timing measurement. Init gives the descriptor `count` entries; Start/End are cheap and
// allocate nothing; Show prints one line per entry through `message` (stdout when null).
EC_T_DWORD ecatPerfMeasInit(EC_T_TSC_MEAS_DESC* desc, EC_T_UINT64 reserved, EC_T_DWORD count, EC_PF_PERF_MSG message);
EC_T_VOID ecatPerfMeasDeinit(EC_T_TSC_MEAS_DESC* desc);
EC_T_VOID ecatPerfMeasEnable(EC_T_TSC_MEAS_DESC* desc);
EC_T_VOID ecatPerfMeasSetName(EC_T_TSC_MEAS_DESC* desc, EC_T_DWORD index, const EC_T_CHAR* name);
EC_T_VOID ecatPerfMeasStart(EC_T_TSC_MEAS_DESC* desc, EC_T_DWORD index);
EC_T_VOID ecatPerfMeasEnd(EC_T_TSC_MEAS_DESC* desc, EC_T_DWORD index);
EC_T_VOID ecatPerfMeasReset(EC_T_TSC_MEAS_DESC* desc, EC_T_DWORD index);                         // index ~0: all
EC_T_VOID ecatPerfMeasShow(EC_T_TSC_MEAS_DESC* desc, EC_T_DWORD index, EC_PF_PERF_MSG message);  // ~0: all

// Simulation settings for tests: the adapter's address, or no adapter at all (null).
void ecatSimSetSrcMacAddress(const ETHERNET_ADDRESS* mac);
// Back to the host's own adapter.
void ecatSimUseHostAdapter();

#endif  // VARNOS_PLATFORM_ETHERCAT_EC_MASTER_H
