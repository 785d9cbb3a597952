#include "gui/main/MainWindowForm.h"
