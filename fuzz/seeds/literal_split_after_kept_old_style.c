#if A
r(l)i;
'\\
'(x){
#endif
