/*
 * Gives a material index its fixed drawing colour from a table of 20 built on the first call; an
 * index below 0 or above 19 gets mid grey instead.
 */
#include "screens/pipes/material_colour.h"

namespace vex2::ui {

QColor MaterialColour(int index)
{
    static const QColor colours[20] = {
        {187, 0, 0},     {0, 136, 0},     {0, 0, 153},     {255, 0, 0},     {204, 102, 0},
        {204, 255, 255}, {51, 51, 51},    {255, 153, 0},   {255, 255, 51},  {0, 102, 255},
        {255, 255, 255}, {153, 102, 0},   {51, 102, 0},    {0, 102, 153},   {204, 204, 0},
        {102, 255, 255}, {102, 51, 153},  {255, 102, 255}, {0, 200, 0},     {255, 51, 153}};
    return index >= 0 && index < 20 ? colours[index] : QColor(128, 128, 128);
}

}  // namespace vex2::ui
