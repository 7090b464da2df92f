#pragma once
// The peer kernel's intervals and time-outs with the system's values. Tests and scenario runs
// shorten them through the platform's interval table (KAVUNO_INTERVALS for child processes).
#include "kvo/clock.h"

namespace kvo::peer {

// Heartbeats and the watchdog.
inline constexpr Interval kHeartbeatPeriod{"peer.heartbeat_period", 2000};
inline constexpr Interval kWatchdogCycle{"peer.watchdog_cycle", 400};
// How long a connection asked whether it stands (a request in its peer's name came) has to
// echo the ping that asked it before it counts as gone. A live peer echoes at once; the window
// leaves room for a slow round trip and a lost ping's worth of jitter, not for a second ping.
inline constexpr Interval kLivenessProbeWindow{"peer.liveness_probe_window", 1000};

// Reply time-outs of the handshake (keys 3, 5, 31, 161, 182 and 5182).
inline constexpr Interval kConnectRequestTimeout{"peer.connect_request_timeout", 15000};
inline constexpr Interval kAcceptConfirmTimeout{"peer.accept_confirm_timeout", 5000};
inline constexpr Interval kAnswerDialogTimeout{"peer.answer_dialog_timeout", 10000};
inline constexpr Interval kConnectBackTimeout{"peer.connect_back_timeout", 15000};
inline constexpr Interval kRelayReadyTimeout{"peer.relay_ready_timeout", 15000};

// File transfer: the answer to an offer, the user's answer in the offer dialog, and every
// other reply of a transfer (a block's answer among them).
inline constexpr Interval kFileOfferAnswerTimeout{"peer.file_offer_answer_timeout", 15000};
inline constexpr Interval kFileOfferDialogTimeout{"peer.file_offer_dialog_timeout", 10000};
inline constexpr Interval kFileReplyTimeout{"peer.file_reply_timeout", 3000};

// The side that opened a TCP voice connection binds it this long after the connection stands.
inline constexpr Interval kVoiceLinkDelay{"peer.voice_link_delay", 2000};
// Statistics snapshots of the slot windows.
inline constexpr Interval kStatsSnapshotPeriod{"peer.stats_snapshot_period", 180000};

// Pacing of the readers and senders.
inline constexpr Interval kUdpReaderPause{"peer.udp_reader_pause", 5};
inline constexpr Interval kTcpDisconnectPause{"peer.tcp_disconnect_pause", 100};
inline constexpr Interval kCleanupGoodbyeWait{"peer.cleanup_goodbye_wait", 500};

// How long one write may wait for a stalled TCP peer before its segment is given up, and how
// long an outgoing TCP connect may take.
inline constexpr Interval kTcpSendBound{"peer.tcp_send_bound", 1000};
inline constexpr Interval kTcpConnectTimeout{"peer.tcp_connect_timeout", 10000};

// How long clean-up waits for each worker thread to end.
inline constexpr Interval kThreadJoinBound{"peer.thread_join_bound", 5000};

} // namespace kvo::peer
