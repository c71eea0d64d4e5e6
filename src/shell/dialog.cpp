#include "shell/shell.hpp"
