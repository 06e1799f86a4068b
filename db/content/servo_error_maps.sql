-- Default drive fault translations: the encoder battery warnings of each vendor's
-- drives, which the device monitor tells apart as low-battery alarms. Further rows are
-- added per installation; every alarm code used here must exist in log_content_t.
-- Tronix and Tsino-Dynatron drives are looked up by the full error code, Adtech and
-- Panasonic drives by its low 8 bits.
INSERT INTO `tronix_error_map_t` (`error_code`, `alarm_code`) VALUES (29445, 60054);     -- 0x7305
INSERT INTO `adtech_error_map_t` (`error_code`, `alarm_code`) VALUES (115, 62038);       -- 0x73
INSERT INTO `panasonic_error_map_t` (`error_code`, `alarm_code`) VALUES (161, 63022);    -- 0xA1
INSERT INTO `tsinodynatron_error_map_t` (`error_code`, `alarm_code`) VALUES (65281, 64053);  -- 0xFF01
