#pragma once

// How a failed file operation concerns the path it names. The core hands the path, the action and
// the reason up untouched; the window and the CLI word the sentence.
enum class FileAction {
    Use,       // the file itself is the fault: a source that gives no picture, a target that is a folder
    Write,     // its bytes could not be written
    CreateIn,  // the path is a folder in which no new file could be made
    Replace,   // the written file could not take the place of the old one
};
