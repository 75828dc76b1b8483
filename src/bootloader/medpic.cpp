#include "bootloader/medpic.h"
