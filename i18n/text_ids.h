// The text ids by name: controls carry the id of their text, messages are
// looked up by id, and code names an id by what its English text says.
#pragma once

namespace brivan::i18n {

inline constexpr int kTextMenu = 101;  // "Menu"
inline constexpr int kTextSpeedUnit = 102;  // "Speed Unit"
inline constexpr int kTextExtractImages = 103;  // "Extract continous images from current movie"
inline constexpr int kTextEnlarge = 104;  // "Enlarge focused screen"
inline constexpr int kTextFlipLeftRight = 105;  // "Flip left/right"
inline constexpr int kTextFlipUpDown = 106;  // "Flip up/down"
inline constexpr int kTextFullScreen = 107;  // "Full screen"
inline constexpr int kTextLatitude = 108;  // "Latitude"
inline constexpr int kTextLongitude = 109;  // "Longitude"
inline constexpr int kTextLeftRight = 110;  // "Left/Right :"
inline constexpr int kTextFrontRear = 111;  // "Front/Rear :"
inline constexpr int kTextUpDown = 112;  // "Up/Down :"
inline constexpr int kTextOpenFile = 113;  // "Open file"
inline constexpr int kTextPlayPrevious = 114;  // "Play previous file"
inline constexpr int kTextPlayNext = 115;  // "Play next file"
inline constexpr int kTextPlayPause = 116;  // "Play/Pause"
inline constexpr int kTextStop = 117;  // "Stop"
inline constexpr int kTextPlaySpeed = 118;  // "Speed"
inline constexpr int kTextNormalSpeed = 119;  // "Normal"
inline constexpr int kTextVolume = 120;  // "Volume"
inline constexpr int kTextLeftSpeaker = 121;  // "Left speaker"
inline constexpr int kTextRightSpeaker = 122;  // "Right speaker"
inline constexpr int kTextFileName = 123;  // "File Name"
inline constexpr int kTextDateTime = 124;  // "Date Time"
inline constexpr int kTextInfo = 125;  // "Info."
inline constexpr int kTextSize = 126;  // "Size"
inline constexpr int kTextAll = 127;  // "All"
inline constexpr int kTextNormal = 128;  // "Normal"
inline constexpr int kTextEvent = 129;  // "Event"
inline constexpr int kTextEmergency = 130;  // "Emergency"
inline constexpr int kTextBright = 131;  // "Bright"
inline constexpr int kTextSat = 132;  // "Sat."
inline constexpr int kTextSaturation = 133;  // "Saturation"
inline constexpr int kTextHue = 134;  // "Hue"
inline constexpr int kTextReset = 135;  // "Reset"
inline constexpr int kTextLanguage = 136;  // "Language"
inline constexpr int kTextSoundOnOff = 137;  // "Sound On/Off"
inline constexpr int kTextAdjustPicture = 138;  // "Adjust Brightness, Saturation, Hue"
inline constexpr int kTextJapanese = 139;  // "Japanese"
inline constexpr int kTextNoMoviePlaying = 140;  // "There is no movie playing !"
inline constexpr int kTextNotRiff = 141;  // "This blackbox clip is not RIFF format !"
inline constexpr int kTextExtractingImages = 142;  // "Now extracting images from file..."
inline constexpr int kTextSaved = 143;  // "Successfully saved !"
inline constexpr int kTextKorean = 144;  // "Korean"
inline constexpr int kTextSpeed = 145;  // "Speed"
inline constexpr int kTextSwitchFrontRear = 146;  // "Switch front / Rear"
inline constexpr int kTextViewMap = 147;  // "View map"
inline constexpr int kTextSaveFront = 148;  // "Save front file"
inline constexpr int kTextOpenFolder = 149;  // "Open folder"
inline constexpr int kTextSaveRear = 150;  // "Save rear file"
inline constexpr int kTextGpsSpeedNote = 151;  // "This GPS Speed may be different from actual speed."
inline constexpr int kTextManual = 152;  // "Manual"
inline constexpr int kTextExit = 153;  // "Exit"
inline constexpr int kTextSelectMedia = 154;  // "Select media"
inline constexpr int kTextDisk = 155;  // "Disk"
inline constexpr int kTextFile = 156;  // "File"
inline constexpr int kTextFolder = 157;  // "Folder"
inline constexpr int kTextOk = 158;  // "OK"
inline constexpr int kTextCancel = 159;  // "Cancel"
inline constexpr int kTextFileMissing = 160;  // "Selected file does not exists."
inline constexpr int kTextParking = 161;  // "Parking"
inline constexpr int kTextSaveFailed = 162;  // "Failed to save !"
// The sentences of a damaged clip's check (catalogue's TriageClip).
inline constexpr int kTextTriageEmpty = 163;
inline constexpr int kTextTriageNotVideo = 164;
inline constexpr int kTextTriageMovNoIndex = 165;
inline constexpr int kTextTriageSoundOnly = 166;
inline constexpr int kTextTriageNoIndex = 167;
inline constexpr int kTextTriageNoTelemetry = 168;
inline constexpr int kTextTriageNoLength = 169;

// The header of the clip list's trip column.
inline constexpr int kTextTripColumn = 170;

// The export and still commands: what cannot run, what wrote nothing, progress.
inline constexpr int kTextFrontExportAviOnly = 171;  // "Only the front picture of an AVI clip can be saved."
inline constexpr int kTextStillsAviMovOnly = 172;  // "Images can only be extracted from AVI and MOV clips."
inline constexpr int kTextNothingWritten = 173;  // "No file was written."
inline constexpr int kTextNoStillsWritten = 174;  // "The clip has no pictures after its first second, ..."
inline constexpr int kTextFramesDone = 175;  // "%1 frames"

// A card (or a folder's volume) that went while its clips played or were listed.
inline constexpr int kTextCardRemoved = 176;

// Clips that cannot be shown, the automatic step passing over them, and the
// repair copy.
inline constexpr int kTextClipNotShown = 177;  // "This clip cannot be shown."
inline constexpr int kTextClipSkipped = 178;  // "%1 skipped:"
inline constexpr int kTextRepairCopy = 179;  // "Repair copy…"
inline constexpr int kTextRepairDone = 180;  // "The repaired copy is saved as %1. ..."
inline constexpr int kTextRepairFailed = 181;  // "The repair copy failed: %1"
inline constexpr int kTextRepairNothing = 182;  // "This clip cannot be repaired by this program: %1"

// The evidence menu of the transport box.
inline constexpr int kTextEvidenceHint = 183;
inline constexpr int kTextSaveEvidence = 184;
inline constexpr int kTextExportTrack = 185;
inline constexpr int kTextOpenContainingFolder = 186;
inline constexpr int kTextMakingEvidence = 187;
inline constexpr int kTextWholeClip = 188;

// The viewer's keys: the keys card, the snapshot and the range marks.
inline constexpr int kTextKeysCardTitle = 189;  // "Keys and mouse"
inline constexpr int kTextKeysHeading = 190;  // "Keys"
inline constexpr int kTextMouseHeading = 191;  // "Mouse"
inline constexpr int kTextKeyPlayPause = 192;  // "Play / pause"
inline constexpr int kTextKeyStep = 193;  // "Next / previous frame (pauses first)"
inline constexpr int kTextKeySeek5 = 194;  // "Back / forward 5 seconds"
inline constexpr int kTextKeySeek1 = 195;  // "Back / forward 1 second"
inline constexpr int kTextKeySeek60 = 196;  // "Forward / back 60 seconds (in the clip list: moves the selection)"
inline constexpr int kTextKeyStartEnd = 197;  // "Start of the clip / its last second"
inline constexpr int kTextKeyMarks = 198;  // "Start / end of the marked range"
inline constexpr int kTextKeyMute = 199;  // "Sound on / off"
inline constexpr int kTextKeySnapshot = 200;  // "Save both pictures on screen as PNG, full size"
inline constexpr int kTextKeyEsc = 201;  // "Normal view; picture adjustments and magnifier off"
inline constexpr int kTextKeyCard = 202;  // "Show this card"
inline constexpr int kTextKeyOpen = 203;  // "Open the selected clip"
inline constexpr int kTextMouseOpen = 204;  // "Double click a clip in the list: open it"
inline constexpr int kTextMouseSort = 205;  // "Click a column header: sort the list"
inline constexpr int kTextMouseSeek = 206;  // "Click or drag the seek bar: go to that place"
inline constexpr int kTextMouseMagnifier = 207;  // "Magnifier on: move over the picture to choose the part; right click turns it off"
inline constexpr int kTextMousePicture = 208;  // "Double click a picture: back from the full screen view"
inline constexpr int kTextMouseDrag = 209;  // "Drag the title bar: move the window"
inline constexpr int kTextKeysCardClose = 210;  // "Esc or a click closes this card"
inline constexpr int kTextSnapshotSaved = 211;  // "Saved in %1: %2"
inline constexpr int kTextSnapshotFailed = 212;  // "Could not save in %1: %2"
inline constexpr int kTextNoPictureToSave = 213;  // "No picture on screen to save"
inline constexpr int kTextRangeStart = 214;  // "Range start: %1"
inline constexpr int kTextRangeEnd = 215;  // "Range end: %1"

// The clip list's trip tooltip: number, start, duration, clips, then the GPS
// figures once read.
inline constexpr int kTextTripSummary = 216;  // "Trip %1 from %2, %3 long, clips: %4, %5 km, highest speed %6 km/h"
inline constexpr int kTextTripReading = 217;  // "Trip %1 from %2, %3 long, clips: %4; reading the GPS…"

// The title bar's maximise button: its hint as the window is.
inline constexpr int kTextMaximize = 218;  // "Maximize"
inline constexpr int kTextRestoreWindow = 219;  // "Restore size"
// The keys card's line on the seek bar's tooltip.
inline constexpr int kTextMouseSeekTip = 220;  // "Point at the seek bar: the time and the camera's clock there"
// A start that cannot keep its single-instance lock, before any window.
inline constexpr int kTextCannotStart = 221;  // "Brivan cannot start: %1"
// The evidence package is complete: where it is; its box offers "Open folder".
inline constexpr int kTextEvidenceSaved = 222;  // "The evidence package is saved in\n%1"

// Closing with jobs running: the question, its answers, and what came of a
// job kept after the window closed (said at the next start).
inline constexpr int kTextJobsRunning = 223;  // "Jobs running: %1. Closing the window would end them."
inline constexpr int kTextJobsWait = 224;  // "Wait for them"
inline constexpr int kTextJobsCancel = 225;  // "Cancel them"
inline constexpr int kTextJobsKeep = 226;  // "Keep them running after the window closes"
inline constexpr int kTextJobsDontClose = 227;  // "Don't close"
inline constexpr int kTextJobsClosing = 228;  // "The window closes when the jobs end"
inline constexpr int kTextKeptJobSaved = 229;  // "Finished after the window closed: %1"
inline constexpr int kTextKeptJobFailed = 230;  // "Failed after the window closed: %1: %2"
// The damaged-clip check's sentences on a clip's GPS and G-sensor data whose
// pictures are whole (catalogue's TriageClip, state "bad-telemetry").
inline constexpr int kTextTriageTelemetryDamaged = 236;
inline constexpr int kTextTriageTelemetryRefused = 237;
inline constexpr int kTextTriageTelemetryNotRead = 238;

// A clip the system would not open, in its own words (the check did not read it).
inline constexpr int kTextTriageNoPermission = 231;  // "The system does not allow this file to be read (permission denied). ..."
inline constexpr int kTextTriageNoSuchFile = 232;    // "The file is not there (no such file or directory)."
inline constexpr int kTextTriageCannotOpen = 233;    // "The system could not open the file. ..."
// The repair copy's save dialog and its progress.
inline constexpr int kTextRepairCopySaveAs = 234;  // "Save the repaired copy as"
inline constexpr int kTextRepairing = 235;         // "Repair copy of %1: %2%"

// A clip that stopped while it played, said in the status line: its file
// deleted or moved, or no longer readable (the system's words).
inline constexpr int kTextFileGoneWhilePlaying = 239;  // "%1: the file was deleted or moved while it played."
inline constexpr int kTextFileUnreadableWhilePlaying = 240;  // "%1: the file cannot be read any more: %2"
// The automatic run's skipped clips, counted in the status line until the
// user opens a clip or another source.
inline constexpr int kTextClipsSkipped = 241;  // "Clips skipped: %1"
// The evidence menu's entry for a package signed with the key set as
// [EVIDENCE] KEY.
inline constexpr int kTextSaveSignedEvidence = 242;  // "Save signed evidence package…"
// The list's Trips view: its button beside the category filters and its
// column headers (the trip's number takes the clip list's "Trip").
inline constexpr int kTextTripsView = 243;      // "Trips"
inline constexpr int kTextTripDay = 244;        // "Day"
inline constexpr int kTextTripStart = 245;      // "Start"
inline constexpr int kTextTripLength = 246;     // "Length"
inline constexpr int kTextTripClips = 247;      // "Clips"
inline constexpr int kTextTripDistance = 248;   // "Distance"
inline constexpr int kTextTripTopSpeed = 249;   // "Top speed"
// The seek bar's switch between the clip and its whole trip, and the keys
// that go to the next or previous trip.
inline constexpr int kTextTripBarHint = 250;  // "Seek bar over the whole trip (on) or this clip (off)"
inline constexpr int kTextKeyTrips = 251;     // "Next / previous trip, from its first clip"
// "The ↔ switch beside the seek bar: the bar spans the whole trip in time of
// day, a mark at each clip; a click opens the clip there"
inline constexpr int kTextMouseTripBar = 252;
// The clip list's menu: the clicked clip's whole trip saved as a drive (its
// joined videos and track files), the job's progress and its end.
inline constexpr int kTextExportDrive = 253;           // "Export drive…"
inline constexpr int kTextExportDriveComposite = 254;  // "Export drive with side-by-side video…"
inline constexpr int kTextExportingDrive = 255;        // "Exporting the drive…"
inline constexpr int kTextDriveSaved = 256;            // "The drive is saved in\n%1"
inline constexpr int kTextCancelDriveExport = 257;     // "Cancel the drive export"
// The events of a clip (knocks, hard brakes, speeding): the clip list's
// narrow column and its tooltip, the filter beside the categories, the seek
// bar's words for a mark under the mouse, and the keys that go from one to
// the next.
inline constexpr int kTextEventsColumn = 258;   // "Ev"
inline constexpr int kTextEventsTip = 259;      // "Events: %1 (knocks %2, hard brakes %3, speeding %4)"
inline constexpr int kTextWithEvents = 260;     // "With events"
inline constexpr int kTextKnockMark = 261;      // "Knock %1 G at %2"
inline constexpr int kTextBrakeMark = 262;      // "Hard brake −%1 km/h/s at %2"
inline constexpr int kTextSpeedingMark = 263;   // "Speeding up to %1 km/h for %2 s at %3"
// "Next / previous event (knock, hard brake, speeding), from a second before it"
inline constexpr int kTextKeyEvents = 264;
// What a row of a camera that records front and rear to files of their own
// says of itself, and what its opening says of a rear file it cannot show.
inline constexpr int kTextPairRearMissing = 265;   // "No rear camera file was recorded with this clip."
inline constexpr int kTextPairRearOnly = 266;      // "Rear camera only: no front file was recorded with it."
inline constexpr int kTextPairSameTime = 267;      // "Another front clip has the same time: this one plays without a rear."
inline constexpr int kTextPairRearNoPicture = 268; // "The rear camera's file holds no picture it can show."
inline constexpr int kTextPairRearShort = 269;     // "The rear camera's file is cut or much shorter than the front's: its last picture stays."
inline constexpr int kTextExifToolMissing = 270;   // "GPS not read: ... ExifTool is not installed (Debian package libimage-exiftool-perl)."
inline constexpr int kTextExifToolFailed = 271;    // "GPS not read: ExifTool %1."

}  // namespace brivan::i18n
