#include "serial/port_choices.h"
