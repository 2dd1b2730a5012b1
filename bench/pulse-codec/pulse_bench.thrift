// The report records as a Thrift IDL, for the codec benchmark only: the same field ids
// and types as the library's own records, so both write the same bytes.
namespace cpp pulsebench

struct PTIdSnapshot {
  1: required string identity,
  2: required i64 ts,
  3: required i32 version,
}

struct PTIdJournal {
  1: required string domain,
  2: optional string old_id,
  3: required string new_id,
  4: required i64 ts,
}

struct PTIdTracking {
  1: required map<string, PTIdSnapshot> snapshots,
  2: optional list<PTIdJournal> journals,
  3: optional string checksum,
}

struct PTImprintValue {
  1: optional string value,
  2: required i64 ts,
  3: required string guid,
}

struct PTImprint {
  1: required map<string, PTImprintValue> property,
  2: required i32 version,
  3: required string checksum,
}

struct PTResponse {
  1: required i32 resp_code,
  2: optional string msg,
  3: optional PTImprint imprint,
}

struct PTAppInfo {
  1: required string key,
  2: optional string version,
  3: optional i32 version_index,
  4: optional string package_name,
  5: required i32 sdk_type,
  6: required string sdk_version,
  7: required string channel,
  8: optional string wrapper_type,
  9: optional string wrapper_version,
  10: optional i32 vertical_type,
}

struct PTResolution {
  1: required i32 height,
  2: required i32 width,
}

struct PTTraffic {
  1: required i32 upload_traffic,
  2: required i32 download_traffic,
}

struct PTDeviceInfo {
  1: optional string device_id,
  2: optional string idmd5,
  3: optional string mac_address,
  4: optional string open_udid,
  5: optional string model,
  6: optional string cpu,
  7: optional string os,
  8: optional string os_version,
  9: optional PTResolution resolution,
  10: optional bool is_jailbroken,
  12: optional string device_board,
  13: optional string device_brand,
  14: optional i64 device_manutime,
  15: optional string device_manufacturer,
  16: optional string device_manuid,
  17: optional string device_name,
}

struct PTClientStats {
  1: required i32 successful_requests = 0,
  2: required i32 failed_requests = 0,
  3: optional i32 last_request_spent_ms,
}

struct PTMiscInfo {
  1: optional i32 time_zone,
  2: optional string language,
  3: optional string country,
  4: optional double latitude,
  5: optional double longitude,
  6: optional string carrier,
  7: optional i32 latency,
  8: optional string display_name,
  9: optional i32 access_type,
  10: optional string access_subtype,
}

struct PTPage {
  1: required string page_name,
  2: required i64 duration,
}

struct PTError {
  1: required i64 ts,
  2: required string context,
  3: optional i32 source,
}

struct PTPropertyValue {
  1: optional string string_value,
  2: optional i64 long_value,
}

struct PTEvent {
  1: required string name,
  2: required map<string, PTPropertyValue> properties,
  3: optional i64 duration,
  4: optional i32 acc,
  5: required i64 ts,
}

struct PTLocation {
  1: required double lat,
  2: required double lng,
  3: required i64 ts,
}

struct PTActivateMsg {
  1: required i64 ts,
}

struct PTInstantMsg {
  1: required string id,
  2: optional list<PTError> errors,
  3: optional list<PTEvent> events,
  4: optional list<PTEvent> game_events,
}

struct PTSession {
  1: required string id,
  2: required i64 start_time,
  3: required i64 end_time,
  4: required i64 duration,
  5: optional list<PTPage> pages,
  6: optional list<PTLocation> locations,
  7: optional PTTraffic traffic,
}

struct PTActiveUser {
  1: required string provider,
  2: required string puid,
}

struct PTLatent {
  1: required i32 latency,
  2: required i64 interval,
}

struct PTControlPolicy {
  1: optional PTLatent latent,
}

struct PTUALogEntry {
  1: required PTClientStats client_stats,
  2: required PTAppInfo app_info,
  3: required PTDeviceInfo device_info,
  4: required PTMiscInfo misc_info,
  5: optional PTActivateMsg activate_msg,
  6: optional list<PTInstantMsg> instant_msgs,
  7: optional list<PTSession> sessions,
  8: optional PTImprint imprint,
  9: optional PTIdTracking id_tracking,
  10: optional PTActiveUser active_user,
  11: optional PTControlPolicy control_policy,
  12: optional map<string, i32> group_info,
}
