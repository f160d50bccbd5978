float a = 1;
#if 1 /
#endif
float b = {1,2;
technique T { pass { Bogus = 3; } }
