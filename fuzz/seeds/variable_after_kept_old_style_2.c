#if
s(f)n;=;}{;