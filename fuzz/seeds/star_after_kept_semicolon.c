#if
þ(u)i ;* u;{