// The toolbar's eight images and the program's icon, drawn by the program itself.
#pragma once

#include <QIcon>

// Image 0 connect, 1 disconnect, 2 select directory, 3 clear log, 4 copy, 5 file list,
// 6 settings, 7 context help.
QIcon ToolbarImage(int index);
QIcon AppIcon();
