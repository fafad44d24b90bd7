// The two-station view's keys: for each mode, what each key does, when it is
// ignored, and the legend the option panel shows for it. The view builds its
// option panel from this table and dispatches its keys through it; a key not
// listed for a mode does nothing there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "app/korvin_view_model.h"

namespace vex2 {

enum class KorvinAction {
    None,
    StartStop,
    Listen,
    PipeSettings,
    FilterSettings,
    Files,
    ZoomMode,
    PeakSuppressionMode,
    VelocityCalculation,
    CursorMode,
    NextPreset,
    Leave,
    ZoomIn,
    ZoomToMaximum,
    ZoomOut,
    ZoomOutAndBack,
    Back,
    CursorRight,
    CursorLeft,
    PeakSuppressionPoint,
    RemovePeakSuppression,
    LeftBracketCursor,
    RightBracketCursor,
    LeakCursor,
    NextWeighting,
};

// The key picture of a legend; NO_LEGEND for a key that shares another's.
enum class KeyPicture { NO_LEGEND, DIGIT, ENTER, CANCEL, UP, DOWN, MOVE_UP, DONE };

struct KorvinKey {
    int mode;
    int key;  // 0..9, OPTION_KEY_ENTER, _ESC, _UP, _DOWN
    KorvinAction action;
    bool idleOnly;      // ignored while a run is in progress
    bool whileEnabled;  // ignored while its legend is greyed
    KeyPicture picture;
    const char* label;       // UTF-8, as the panel shows it
    std::uint32_t labelId;   // the string table's text for it, 0 when none
    bool legendShown;        // false: a legend that exists but never shows
};

// In the option panel's order: legends of a mode are laid out in this order.
inline constexpr KorvinKey KORVIN_KEYS[] = {
    {0, OPTION_KEY_ENTER, KorvinAction::StartStop, false, true, KeyPicture::ENTER, "开始", S_START, true},
    {0, 1, KorvinAction::Listen, true, false, KeyPicture::DIGIT, "监听", 0, true},
    {0, 2, KorvinAction::PipeSettings, true, false, KeyPicture::DIGIT, "管道数据", 0, true},
    {0, 3, KorvinAction::FilterSettings, true, false, KeyPicture::DIGIT, "改变滤波", 0, true},
    {0, 4, KorvinAction::Files, true, false, KeyPicture::DIGIT, "文件", 0, true},
    {0, 5, KorvinAction::ZoomMode, true, false, KeyPicture::DIGIT, "缩放", 0, true},
    {0, 6, KorvinAction::PeakSuppressionMode, true, true, KeyPicture::DIGIT, "峰值抑止", 0, true},
    {0, 7, KorvinAction::VelocityCalculation, true, false, KeyPicture::DIGIT, "计算声速", 0, true},
    {0, 8, KorvinAction::CursorMode, true, false, KeyPicture::DIGIT, "移动光标", 0, true},
    {0, 9, KorvinAction::NextPreset, false, false, KeyPicture::DIGIT, "预设", 63180, true},
    {0, OPTION_KEY_ESC, KorvinAction::Leave, true, false, KeyPicture::CANCEL, "取消", 0, true},
    {0, 0, KorvinAction::NextWeighting, false, false, KeyPicture::DIGIT, "加权", 0, true},
    {1, OPTION_KEY_UP, KorvinAction::ZoomIn, false, false, KeyPicture::UP, "放大", 0, true},
    {1, OPTION_KEY_DOWN, KorvinAction::None, false, false, KeyPicture::DOWN, "缩小", 0, false},
    {1, 1, KorvinAction::ZoomToMaximum, false, false, KeyPicture::DIGIT, "放至最大", 0, true},
    {1, 5, KorvinAction::ZoomOut, false, false, KeyPicture::DIGIT, "缩至最小", 0, true},
    {1, OPTION_KEY_ENTER, KorvinAction::Back, false, false, KeyPicture::ENTER, "接受", 0, true},
    {1, OPTION_KEY_ESC, KorvinAction::ZoomOutAndBack, false, false, KeyPicture::CANCEL, "取消", 0, true},
    {2, OPTION_KEY_UP, KorvinAction::CursorRight, false, false, KeyPicture::MOVE_UP, "移动光标", 0, true},
    {2, 1, KorvinAction::PeakSuppressionPoint, false, true, KeyPicture::DIGIT, "设置起始点", S_SET_START, true},
    {2, 2, KorvinAction::RemovePeakSuppression, false, false, KeyPicture::DIGIT, "删除", 0, true},
    {2, OPTION_KEY_ENTER, KorvinAction::Back, false, false, KeyPicture::DONE, "完成", 0, true},
    {2, OPTION_KEY_DOWN, KorvinAction::CursorLeft, false, false, KeyPicture::NO_LEGEND, "", 0, false},
    {3, OPTION_KEY_UP, KorvinAction::CursorRight, false, false, KeyPicture::UP, "右移", 0, true},
    {3, OPTION_KEY_DOWN, KorvinAction::CursorLeft, false, false, KeyPicture::DOWN, "左移", 0, true},
    {3, 1, KorvinAction::LeftBracketCursor, false, false, KeyPicture::DIGIT, "移至最左", 0, true},
    {3, 2, KorvinAction::RightBracketCursor, false, false, KeyPicture::DIGIT, "移至最右", 0, true},
    {3, 3, KorvinAction::LeakCursor, false, false, KeyPicture::DIGIT, "中心相关", 0, true},
    {3, OPTION_KEY_ENTER, KorvinAction::Back, false, false, KeyPicture::DONE, "完成", 0, true},
};

// The entry of `key` in `mode`, or none.
inline const KorvinKey* FindKorvinKey(int mode, int key)
{
    for (const KorvinKey& k : KORVIN_KEYS)
        if (k.mode == mode && k.key == key)
            return &k;
    return nullptr;
}

// What `key` does now: nothing when the mode does not list it, when it is an
// idle option during a run, or while its legend is greyed.
inline KorvinAction ActionOfKey(CKorvinViewModel& model, int key)
{
    const KorvinKey* k = FindKorvinKey(model.m_nDlgMode, key);
    if (!k || (k->idleOnly && model.RunInProgress()) || (k->whileEnabled && !model.OptionEnabled(k->mode, k->key)))
        return KorvinAction::None;
    return k->action;
}

}  // namespace vex2
